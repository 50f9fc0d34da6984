# CMake toolchain for the 64-bit Windows edition, cross-built with Debian's mingw-w64
# (posix threads, so std::thread and std::mutex work) and run under wine.
#
# CANTORIO_WINDOWS_DEPS is the prefix that scripts/deps-windows.sh fills with the
# cross-built libraries (scripts/build-windows.sh passes it; default: deps/ in the tree).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CANTORIO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CANTORIO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CANTORIO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${CANTORIO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${CANTORIO_MINGW_TRIPLE}-windres)

if(NOT CANTORIO_WINDOWS_DEPS)
  set(CANTORIO_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps")
endif()
# Try-compile projects get their own binary folder: hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CANTORIO_WINDOWS_DEPS)

# Libraries, headers and packages come from the mingw sysroot and the prefix only,
# never from the Linux host; programs (python3, makensis...) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CANTORIO_MINGW_TRIPLE} "${CANTORIO_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers from the prefix (whose .pc files list the static libraries' own
# dependencies in Libs) and the sysroot's zlib, not from the host's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${CANTORIO_WINDOWS_DEPS}/lib/pkgconfig:/usr/${CANTORIO_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs (ctest, GoogleTest discovery) run under wine in the build tree's prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
