# Cross build for 32-bit Windows with Debian's mingw-w64. Its default calling
# convention is cdecl, the one the header declares, so the exports keep their
# plain names.
set(CHANPLAY_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
