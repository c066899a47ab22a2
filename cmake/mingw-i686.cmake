# Cross-compiles for 32-bit Windows with Debian's MinGW-w64 (posix threads,
# which the C++ thread pool of Ceres and the OpenMP runtime both need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# x87 arithmetic, as on every 32-bit Windows target of this library.
set(CMAKE_C_FLAGS_INIT "-mfpmath=387")
set(CMAKE_CXX_FLAGS_INIT "-mfpmath=387")

# Target libraries come from the MinGW sysroot and from the prefixes of the
# cross-built dependencies; header-only libraries are shared with the host.
set(TARVEK_WINDOWS_PREFIXES "" CACHE STRING
  "Install prefixes of dependencies cross-built for Windows")
list(APPEND CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${TARVEK_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
