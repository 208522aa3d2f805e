# Every third-party library is reached through a qor:: target, so a module never cares
# whether it builds natively (Debian packages) or for Windows (headers staged below).
find_package(Threads REQUIRED)

if(CMAKE_CROSSCOMPILING AND WIN32)
  # Debian ships no mingw builds of these; they are header-only or used header-only,
  # so their Debian headers are staged alone (never the host's whole /usr/include).
  set(_staged ${CMAKE_BINARY_DIR}/staged-include)
  file(MAKE_DIRECTORY ${_staged})
  foreach(entry nlohmann asio asio.hpp spdlog fmt)
    if(NOT EXISTS ${_staged}/${entry})
      file(CREATE_LINK /usr/include/${entry} ${_staged}/${entry} SYMBOLIC)
    endif()
  endforeach()

  add_library(qor_dep_json INTERFACE)
  target_include_directories(qor_dep_json SYSTEM INTERFACE ${_staged})

  add_library(qor_dep_asio INTERFACE)
  target_include_directories(qor_dep_asio SYSTEM INTERFACE ${_staged})
  target_compile_definitions(qor_dep_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_link_libraries(qor_dep_asio INTERFACE ws2_32 mswsock Threads::Threads)

  add_library(qor_dep_spdlog INTERFACE)
  target_include_directories(qor_dep_spdlog SYSTEM INTERFACE ${_staged})
  target_compile_definitions(qor_dep_spdlog INTERFACE SPDLOG_HEADER_ONLY FMT_HEADER_ONLY)

  # libsodium, zlib and libzip: static mingw builds from Debian's source packages, made
  # once per checkout into QOR_MINGW_DEPS_DIR (set by the toolchain file).
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env MINGW_CC=${CMAKE_C_COMPILER}
            bash ${CMAKE_SOURCE_DIR}/scripts/mingw-deps.sh ${QOR_MINGW_DEPS_DIR}
    RESULT_VARIABLE _deps_rc)
  if(NOT _deps_rc EQUAL 0)
    message(FATAL_ERROR "building the mingw libsodium/zlib/libzip failed (scripts/mingw-deps.sh)")
  endif()
  set(_deps_lib ${QOR_MINGW_DEPS_DIR}/lib)
  set(_deps_include ${QOR_MINGW_DEPS_DIR}/include)

  add_library(qor_dep_zlib INTERFACE)
  target_include_directories(qor_dep_zlib SYSTEM INTERFACE ${_deps_include})
  target_link_libraries(qor_dep_zlib INTERFACE ${_deps_lib}/libz.a)

  # libsodium draws its randomness from RtlGenRandom (advapi32).
  add_library(qor_dep_sodium INTERFACE)
  target_include_directories(qor_dep_sodium SYSTEM INTERFACE ${_deps_include})
  target_compile_definitions(qor_dep_sodium INTERFACE SODIUM_STATIC)
  target_link_libraries(qor_dep_sodium INTERFACE ${_deps_lib}/libsodium.a advapi32)

  add_library(qor_dep_zip INTERFACE)
  target_include_directories(qor_dep_zip SYSTEM INTERFACE ${_deps_include})
  # libz.a after libzip.a: the linker resolves static archives left to right.
  target_compile_definitions(qor_dep_zip INTERFACE ZIP_STATIC)
  target_link_libraries(qor_dep_zip INTERFACE ${_deps_lib}/libzip.a ${_deps_lib}/libz.a advapi32)

  # Links one call of each library, so a broken mingw build of them shows here rather than
  # in the first module that needs them.
  add_executable(qor_mingw_deps_check ${CMAKE_CURRENT_LIST_DIR}/mingw_deps_check.cpp)
  target_link_libraries(qor_mingw_deps_check PRIVATE qor_dep_zip qor_dep_zlib qor_dep_sodium)
  qor_target_defaults(qor_mingw_deps_check)
else()
  find_package(PkgConfig REQUIRED)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(spdlog REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  pkg_check_modules(LIBCAP REQUIRED IMPORTED_TARGET libcap)
  pkg_check_modules(NFTABLES REQUIRED IMPORTED_TARGET libnftables)
  find_package(CURL REQUIRED)
  find_package(ZLIB REQUIRED)

  add_library(qor_dep_zlib INTERFACE)
  target_link_libraries(qor_dep_zlib INTERFACE ZLIB::ZLIB)

  add_library(qor_dep_sodium INTERFACE)
  target_link_libraries(qor_dep_sodium INTERFACE PkgConfig::SODIUM)

  add_library(qor_dep_zip INTERFACE)
  target_link_libraries(qor_dep_zip INTERFACE PkgConfig::LIBZIP)

  add_library(qor_dep_json INTERFACE)
  target_link_libraries(qor_dep_json INTERFACE nlohmann_json::nlohmann_json)

  add_library(qor_dep_asio INTERFACE)
  target_compile_definitions(qor_dep_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_link_libraries(qor_dep_asio INTERFACE Threads::Threads)

  add_library(qor_dep_spdlog INTERFACE)
  target_link_libraries(qor_dep_spdlog INTERFACE spdlog::spdlog)

  add_library(qor_dep_systemd INTERFACE)
  target_link_libraries(qor_dep_systemd INTERFACE PkgConfig::SYSTEMD)
  add_library(qor::systemd ALIAS qor_dep_systemd)

  # The capability sets of the confined engine (the process layer in common/).
  add_library(qor_dep_cap INTERFACE)
  target_link_libraries(qor_dep_cap INTERFACE PkgConfig::LIBCAP)
  add_library(qor::cap ALIAS qor_dep_cap)
  add_library(qor_dep_nftables INTERFACE)
  target_link_libraries(qor_dep_nftables INTERFACE PkgConfig::NFTABLES)
  add_library(qor::nftables ALIAS qor_dep_nftables)

  add_library(qor_dep_curl INTERFACE)
  target_link_libraries(qor_dep_curl INTERFACE CURL::libcurl)
  add_library(qor::curl ALIAS qor_dep_curl)
endif()

add_library(qor::json ALIAS qor_dep_json)
add_library(qor::asio ALIAS qor_dep_asio)
add_library(qor::spdlog ALIAS qor_dep_spdlog)
add_library(qor::sodium ALIAS qor_dep_sodium)
add_library(qor::zlib ALIAS qor_dep_zlib)
add_library(qor::zip ALIAS qor_dep_zip)

if(QOR_BUILD_CLIENT)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network Gui Qml Quick QuickControls2 Svg Test QuickTest)
endif()

if(QOR_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QOR_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
