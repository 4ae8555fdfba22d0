# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix thread model).
#
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DQUARVELIN_BUILD_TESTS=OFF -DQUARVELIN_BUILD_BENCH=OFF
#
# The posix flavour is the one whose libstdc++ has std::thread and std::mutex;
# the win32 flavour lacks them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUARVELIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUARVELIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUARVELIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUARVELIN_MINGW_PREFIX}-windres)
set(CMAKE_AR ${QUARVELIN_MINGW_PREFIX}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${QUARVELIN_MINGW_PREFIX}-ranlib CACHE FILEPATH "Ranlib")

set(CMAKE_FIND_ROOT_PATH /usr/${QUARVELIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs built here run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
