# What both Windows toolchain files share. The posix-threads compiler: the
# win32-threads one has no std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${CHANPLAY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CHANPLAY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CHANPLAY_MINGW_TRIPLE}-windres)
set(CMAKE_OBJCOPY ${CHANPLAY_MINGW_TRIPLE}-objcopy)
