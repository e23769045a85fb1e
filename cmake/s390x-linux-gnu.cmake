# A build for Debian's s390x, big-endian, with its cross compiler
# (g++-s390x-linux-gnu), run under qemu-user. Its libraries can't stand
# beside the host's as multiarch ones, so tools/deps unpacks them (and a
# big-endian C.UTF-8 locale) into a folder of their own, which qemu takes as
# the target's root.
set(vesk_triple s390x-linux-gnu)
set(vesk_processor s390x)
set(vesk_qemu qemu-s390x)
get_filename_component(vesk_sysroot ${CMAKE_CURRENT_LIST_DIR}/../build-sysroot/s390x ABSOLUTE)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-user.cmake)
