# Cross-building the Windows x64 program on Debian with mingw-w64 (the POSIX-threads flavour, for
# std::thread). Everything is linked statically, so the program ships without runtime DLLs; the
# tests run under Wine (CMAKE_CROSSCOMPILING_EMULATOR), the prefix being chosen by the caller.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORIVANE_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORIVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORIVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORIVANE_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw-w64 tree only, never from the Linux system's.
set(CMAKE_FIND_ROOT_PATH /usr/${ORIVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 and later: wide-character calls throughout.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
                        WINVER=0x0A00)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian's wine64 package keeps its programs in /usr/lib/wine. Each test program runs through
# run-under-wine.sh, which keeps Wine's processes off ctest's output pipe (see there).
find_program(ORIVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(ORIVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${ORIVANE_WINE})
endif()
