# A build for Debian's armhf with its cross compiler and multiarch libraries
# (g++-arm-linux-gnueabihf, libpcre2-dev:armhf, libgtest-dev:armhf), run under qemu-user.
set(vesk_triple arm-linux-gnueabihf)
set(vesk_processor armv7l)
set(vesk_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-user.cmake)
