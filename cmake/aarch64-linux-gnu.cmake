# A build for Debian's arm64 with its cross compiler and multiarch libraries
# (g++-aarch64-linux-gnu, libpcre2-dev:arm64, libgtest-dev:arm64), run under qemu-user.
set(vesk_triple aarch64-linux-gnu)
set(vesk_processor aarch64)
set(vesk_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-user.cmake)
