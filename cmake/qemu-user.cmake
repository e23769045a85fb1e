# What the cross builds for other processors share; each toolchain file
# beside this one sets vesk_triple (the GNU triple of its cross compiler and
# multiarch folder), vesk_processor and vesk_qemu, then includes it. The
# programs run under qemu-user with / as the root of the target's libraries:
# the target's libc6 and libstdc++6 come from multiarch, beside the host's,
# and its loader from /lib. (-L /usr/TRIPLE would pair the cross compiler's
# loader with the multiarch libc.) Where the target's libraries can't stand
# beside the host's, the toolchain file sets vesk_sysroot to a folder they
# were unpacked into, and qemu takes its libraries from there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${vesk_processor})
set(CMAKE_CXX_COMPILER ${vesk_triple}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${vesk_triple})
if(DEFINED vesk_sysroot)
  set(CMAKE_FIND_ROOT_PATH ${vesk_sysroot})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${vesk_qemu} -L ${vesk_sysroot})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${vesk_qemu} -L /)
endif()
