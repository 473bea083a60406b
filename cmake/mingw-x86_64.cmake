# Cross-build for 64-bit Windows with the posix flavour of mingw-w64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARN_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
