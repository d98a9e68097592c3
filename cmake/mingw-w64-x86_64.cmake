# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix-thread compilers: std::jthread and
# std::mutex need them). Used by the "windows" preset; `scripts/setup windows` installs what it names.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PELKAN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELKAN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELKAN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PELKAN_MINGW_TRIPLET}-windres)

# Libraries and headers only from the cross tree; programs (the compilers, Wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${PELKAN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the thread library linked in: without it every .exe needs three DLLs beside it,
# and under Wine a missing one fails silently.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs built here (tests, test discovery) run under Wine, in a prefix of the build folder so that no run
# touches the user's own. Debian puts the 64-bit loader outside PATH.
set(PELKAN_WINE_LOADER /usr/lib/wine/wine64 CACHE FILEPATH "The Wine loader that runs the built programs")
set(PELKAN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "The Wine prefix the built programs run in")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEPREFIX=${PELKAN_WINE_PREFIX} WINEDLLOVERRIDES=mscoree,mshtml= ${PELKAN_WINE_LOADER})
