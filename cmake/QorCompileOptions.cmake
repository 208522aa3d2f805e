# Warnings every target of ours gets through qor_target_defaults().
add_library(qor_warnings INTERFACE)
target_compile_options(qor_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2
  $<$<BOOL:${QOR_WARNINGS_AS_ERRORS}>:-Werror>)

if(WIN32)
  # Windows 10 is the oldest target; wide-character APIs throughout.
  add_library(qor_windows_defs INTERFACE)
  target_compile_definitions(qor_windows_defs INTERFACE
    _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  target_link_options(qor_windows_defs INTERFACE -static -static-libgcc -static-libstdc++)
endif()

function(qor_target_defaults target)
  target_link_libraries(${target} PRIVATE qor_warnings)
  if(WIN32)
    target_link_libraries(${target} PRIVATE qor_windows_defs)
  endif()
endfunction()

# For a QML module: the warnings for the sources listed so far, which are ours; the QML
# type compiler's generated C++ joins the target later and is not ours to fix.
function(qor_qml_module_defaults target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(warnings qor_warnings INTERFACE_COMPILE_OPTIONS)
  foreach(source ${sources})
    if(source MATCHES "\\.cpp$" AND NOT source MATCHES "/\\.rcc/")
      set_property(SOURCE ${source} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${warnings})
    endif()
  endforeach()
endfunction()

# Header-only helpers every test binary may include ("scoped_env.h").
add_library(qor_testing INTERFACE)
target_include_directories(qor_testing INTERFACE ${CMAKE_SOURCE_DIR}/common/testing)

# qor_add_gtest(NAME SOURCES... LIBS ... [MAIN lib] [TIMEOUT s] [LABEL l]): one test binary,
# its cases registered with CTest. MAIN replaces our GoogleTest main, which runs every
# test process in a home of its own (the client's tests bring one that also runs them
# inside a QCoreApplication); LABEL tags its cases ("root-netns": `ctest -L` takes a
# regular expression, so -L root and -L netns both select it).
function(qor_add_gtest name)
  # LOCK names a machine-wide resource the cases use (ctest's RESOURCE_LOCK): cases of
  # every program that names it run one at a time.
  cmake_parse_arguments(ARG "" "MAIN;TIMEOUT;LABEL;LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN qor_gtest_main)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  qor_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qor_testing GTest::gmock ${ARG_MAIN})
  # The precompiled headers of the test family its libraries belong to, when it has one.
  if(ARG_LIBS MATCHES "(^|;)(qor::client_core|qor_client_core)(;|$)")
    qor_reuse_precompiled(${name} qor_client_test_support)
  elseif(ARG_LIBS MATCHES "(^|;)(qor_agent_[a-z_]+|qor_update_test_support)(;|$)")
    qor_reuse_precompiled(${name} qor_agent_test_pch)
  endif()
  set(_properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABEL)
    list(APPEND _properties LABELS ${ARG_LABEL})
  endif()
  if(ARG_LOCK)
    list(APPEND _properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  # Discovery is set up once the calling folder's CMakeLists.txt has been read to its
  # end: a property set after this call (a CROSSCOMPILING_EMULATOR that runs every case
  # in a namespace of its own) is read when discovery is set up, so it must be there by
  # then, for the listing and for every registered case.
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL gtest_discover_tests [[${name}]] DISCOVERY_TIMEOUT 60 PROPERTIES ${_properties})")
endfunction()

# ccache, when installed, keeps compiled objects across clean checkouts on one machine.
# Paths are hashed relative to the checkout and the build folder is left out of the hash,
# so a second clone (or worktree) of the same sources reuses the first one's objects.
find_program(QOR_CCACHE ccache)
if(QOR_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # The sloppiness lets ccache cache the precompiled headers below and the files that use
  # them (it otherwise refuses both).
  set(_qor_ccache_launcher ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${QOR_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_qor_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_qor_ccache_launcher})
endif()

# Precompiled headers. The heaviest headers (Qt, nlohmann, asio, spdlog, GoogleTest) are
# compiled once per family of targets that share their compile flags and definitions (an
# owner target precompiles, the others reuse its result), instead of once per source
# file. A reused header is only valid with the owner's flags, so a family is the targets
# that link the owner: the agent's libraries (owner qor_agent_service: asio, spdlog),
# their tests (qor_agent_test_pch), the client core and qorctl (qor_client_core: Qt) and
# the client's tests (qor_client_test_support). The cross build keeps plain includes.
option(QOR_PRECOMPILED_HEADERS "Precompile the heaviest headers" ${_qor_native_default})

set(QOR_PCH_STD <algorithm> <chrono> <filesystem> <functional> <map> <memory> <optional> <string>
    <string_view> <utility> <variant> <vector>)
set(QOR_PCH_AGENT ${QOR_PCH_STD} <nlohmann/json.hpp> <asio/any_io_executor.hpp> <asio/awaitable.hpp>
    <asio/co_spawn.hpp> <asio/io_context.hpp> <asio/post.hpp> <asio/redirect_error.hpp>
    <asio/steady_timer.hpp> <asio/strand.hpp> <asio/use_awaitable.hpp> <spdlog/spdlog.h>)
set(QOR_PCH_CLIENT ${QOR_PCH_STD} <nlohmann/json.hpp> <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QDir>
    <QtCore/QFile> <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QJsonObject> <QtCore/QJsonValue>
    <QtCore/QList> <QtCore/QObject> <QtCore/QPointer> <QtCore/QString> <QtCore/QStringList>
    <QtCore/QTimer> <QtCore/QUrl> <QtNetwork/QNetworkAccessManager> <QtNetwork/QNetworkReply>)
set(QOR_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h>)

# qor_precompile(TARGET HEADERS...): TARGET precompiles these headers for its family.
function(qor_precompile target)
  if(QOR_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# qor_reuse_precompiled(TARGET OWNER): TARGET uses OWNER's precompiled headers.
function(qor_reuse_precompiled target owner)
  if(QOR_PRECOMPILED_HEADERS AND TARGET ${owner})
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()
