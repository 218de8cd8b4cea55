# Building Kestrel for MS-DOS with Debian's own g++ (and g++-multilib for the headers):
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos.cmake
# 16-bit real-mode code for a 386 or later (-m16: 32-bit instructions with size
# prefixes), freestanding, no exceptions, linked into a .COM file by hosts/dos/dos.ld.
# i386, not the default target: DOSBox hangs on CMOV.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(KESTREL_DOS ON)
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie \
-fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics \
-ffunction-sections -fdata-sections -flto")
# Size over speed: the whole program must fit in one 64 KiB segment. Optimised at link
# time, the host's constant answers (the file system matches case) drop the code that
# they make unreachable: a third of the program.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG" CACHE STRING "Flags of a release build")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--no-warn-rwx-segments \
-Wl,--build-id=none -flto -Os")
