# Cross toolchain for the Windows build: mingw-w64 with POSIX threads (std::thread,
# std::mutex and the coroutine runtime need them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
# libsodium, zlib and libzip are built for mingw from Debian's source packages by
# scripts/mingw-deps.sh into this folder (QorDependencies runs it; it returns at once once
# built), so find_package/find_library see them beside the mingw runtime.
if(NOT DEFINED QOR_MINGW_DEPS_DIR)
  get_filename_component(QOR_MINGW_DEPS_DIR ${CMAKE_CURRENT_LIST_DIR}/../build/mingw-deps ABSOLUTE)
endif()
set(CMAKE_FIND_ROOT_PATH ${QOR_MINGW_DEPS_DIR} /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
