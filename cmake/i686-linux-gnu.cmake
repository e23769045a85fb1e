# A 32-bit x86 build with Debian's cross compiler and multiarch libraries
# (g++-i686-linux-gnu, libpcre2-dev:i386, libgtest-dev:i386); its programs
# run natively on an x86-64 machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
