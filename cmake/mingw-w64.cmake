# What the two toolchain files share: the posix flavour of mingw-w64 for the
# triple the including file sets in TARN_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER   ${TARN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${TARN_TRIPLE}-windres)
set(CMAKE_DLLTOOL      ${TARN_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${TARN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
