# A build for Debian's ppc64el with its cross compiler and multiarch libraries
# (g++-powerpc64le-linux-gnu, libpcre2-dev:ppc64el, libgtest-dev:ppc64el), run under qemu-user.
set(vesk_triple powerpc64le-linux-gnu)
set(vesk_processor ppc64le)
set(vesk_qemu qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-user.cmake)
