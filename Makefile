# Thin wrapper over CMake. `make run` pages the README (or FILE=..., ARGS=...);
# `make test` builds and runs the whole suite twice, in the Release build and
# in the ASan/UBSan build, then runs each fuzz target for a few seconds;
# `make fuzz` runs each fuzz target for FUZZ_SECONDS (60); `make test-i386`
# builds and runs the whole suite as a 32-bit x86 program; `make test-cross`
# (ARCH=arm64, armhf, ppc64el or s390x; all four by default) builds it for
# another processor and runs it under qemu-user; `make warnings`
# builds with g++ and clang++ at every build type, warnings as errors.
# `make install` (PREFIX, DESTDIR) uses CMake's install rules. `make dist`
# makes the source release, $(BUILD)/vesk-VERSION.tar.gz, and `make package`
# builds the Debian package from it (as vesk_VERSION.orig.tar.gz) and
# debian/, into $(BUILD) (the tests run in it unless
# DEB_BUILD_OPTIONS=nocheck); `make check-dist` and
# `make check-package` are CI's checks of both. `make bench` builds a
# Release vesk of its own and times it against wc -l, a bare read() loop,
# grep and ripgrep (REPS=5, SIZE_MB=1024; see bench/run and
# bench/search_bench.py), on every shape of input against dd, the bare copy
# of a pipe and ripgrep (bench/shapes.py), then times a key typed during a
# long command to the prompt (TRIES=20; see bench/latency.py). `make guard`
# counts the instructions of the commit before and of the working tree under
# callgrind, and fails when a case grows by more than 2% (bench/guard.py).
# `make anomaly` runs the anomaly test (tests/anomaly/run): each system call
# of a table of key runs made to fail in turn by strace.

BUILD    ?= build
PREFIX   ?= /usr/local
FILE     ?= README.md
ARGS     ?= $(FILE)
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
BENCH_BUILD ?= build-bench
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
I386_BUILD ?= build-i386
FUZZ_SECONDS ?= 60
WARNINGS_BUILD ?= build-warnings
BUILD_TYPES ?= Debug Release RelWithDebInfo MinSizeRel None

# The version, as CMake reads it (the newest entry of doc/changelog).
VERSION := $(word 1,$(shell cmake -P cmake/version.cmake))

# Debian packages each target needs (see tools/deps; as root it installs what
# is missing, otherwise it prints the apt-get line). Building and running
# need a C++20 compiler, make and the Build-Depends of debian/control that a
# build without its tests takes (CMake, PCRE2); the tests the others too
# (GoogleTest, tmux for the screen test, strace for the faults it injects,
# man and groff for the manual page); the Debian package build-essential,
# dpkg-dev and debhelper; the package checks lintian and autopkgtest too, and
# the fuzz targets clang with its libFuzzer runtime (found by tools/deps
# --fuzz, not named here). The 32-bit build takes the cross compiler and the
# i386 builds of the Build-Depends' libraries; a build for another processor
# its cross compiler, qemu-user and its libraries, multiarch beside the
# host's or, for s390x, whose C library can't stand beside the host's,
# unpacked into a folder of their own (tools/deps --sysroot).
BUILD_DEPS   := g++ make --build-depends=nocheck
CHECK_DEPS   := --build-depends
PACKAGE_DEPS := build-essential dpkg-dev debhelper
TEST_DEPS    := lintian autopkgtest
I386_DEPS    := g++-i686-linux-gnu --libraries=i386
CROSS_ARCHES := arm64 armhf ppc64el s390x
ARCH         ?= $(CROSS_ARCHES)
triple_arm64   := aarch64-linux-gnu
triple_armhf   := arm-linux-gnueabihf
triple_ppc64el := powerpc64le-linux-gnu
triple_s390x   := s390x-linux-gnu
SYSROOT_ARCHES := s390x
SYSROOT_LIBS   := libc6 libgcc-s1 libstdc++6 libpcre2-8-0
# And those the benchmark compares with or measures by (GNU time for the
# peak memory of wc, ripgrep beside grep for the search).
BENCH_DEPS   := time ripgrep
# And the instruction-count guard.
GUARD_DEPS   := valgrind

.PHONY: all deps deps-package deps-test deps-i386 build build-tests build-asan build-fuzz run test fuzz \
        test-i386 test-cross deps-cross warnings bench-deps bench guard anomaly install dist package \
        check-dist check-package clean

all: build

deps:
	@sh tools/deps $(BUILD_DEPS)

deps-package:
	@sh tools/deps $(BUILD_DEPS) $(CHECK_DEPS) $(PACKAGE_DEPS)

deps-test:
	@sh tools/deps --fuzz $(BUILD_DEPS) $(CHECK_DEPS) $(PACKAGE_DEPS) $(TEST_DEPS)

deps-i386:
	@sh tools/deps $(BUILD_DEPS) $(CHECK_DEPS) $(PACKAGE_DEPS) $(TEST_DEPS) $(I386_DEPS)

# The release build is configured without its tests, which only `make test`
# needs (and their packages with them); it turns them on in the same build.
$(BUILD)/CMakeCache.txt: | deps
	cmake --preset default -B $(BUILD) -DVESK_TESTS=OFF

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

build-tests: deps-test $(BUILD)/CMakeCache.txt
	grep -q '^VESK_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt || cmake -B $(BUILD) -DVESK_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | deps-test
	cmake --preset asan -B $(ASAN_BUILD)

build-asan: deps-test $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

$(FUZZ_BUILD)/CMakeCache.txt: | deps-test
	cmake --preset fuzz -B $(FUZZ_BUILD)

build-fuzz: deps-test $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

run: build
	$(BUILD)/vesk $(ARGS)

test: build-tests build-asan build-fuzz
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz: build-fuzz
	tests/fuzz/run $(FUZZ_BUILD)/tests/fuzz $(FUZZ_SECONDS)

# The whole suite built for i386 by the cross compiler, run natively: 32-bit
# longs and pointers, the generic byte scans.
$(I386_BUILD)/CMakeCache.txt: | deps-i386
	cmake --preset i386 -B $(I386_BUILD)

test-i386: deps-i386 $(I386_BUILD)/CMakeCache.txt
	cmake --build $(I386_BUILD) -j $(JOBS)
	cd $(I386_BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite built for each ARCH by its cross compiler and run under
# qemu-user, with the generic byte scans; the end-to-end suite by the native
# build's driver (see tools/test-cross).
deps-cross:
	@sh tools/deps dpkg-dev qemu-user $(foreach a,$(ARCH),g++-$(triple_$(a)) \
	    $(if $(filter $(a),$(SYSROOT_ARCHES)),,--libraries=$(a) libstdc++6:$(a)))
	@$(foreach a,$(filter $(ARCH),$(SYSROOT_ARCHES)),sh tools/deps --sysroot=build-sysroot/$(a) \
	    --libraries=$(a) $(SYSROOT_LIBS:%=%:$(a)) &&) true

test-cross: build-tests deps-cross
	@set -e; for arch in $(ARCH); do \
	    [ -f build-$$arch/CMakeCache.txt ] || cmake --preset $$arch >/dev/null; \
	    cmake --build build-$$arch -j $(JOBS); \
	    bash tools/test-cross build-$$arch $(BUILD) $(JOBS); \
	done

# The program and its tests built with g++ and with clang++ at every build
# type, each warning an error; one build folder each under $(WARNINGS_BUILD).
warnings: deps-test
	@set -e; for cxx in g++ clang++; do for type in $(BUILD_TYPES); do \
	    echo "warnings: $$cxx $$type"; \
	    cmake -S . -B $(WARNINGS_BUILD)/$$cxx-$$type -DCMAKE_CXX_COMPILER=$$cxx \
	        -DCMAKE_BUILD_TYPE=$$type -DVESK_WERROR=ON >/dev/null; \
	    cmake --build $(WARNINGS_BUILD)/$$cxx-$$type -j $(JOBS) >$(WARNINGS_BUILD)/$$cxx-$$type.log 2>&1 || \
	        { cat $(WARNINGS_BUILD)/$$cxx-$$type.log; exit 1; }; \
	done; done

# Without them the benchmark still runs, and says what it went without.
bench-deps:
	-@sh tools/deps $(BENCH_DEPS)

bench: bench-deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target vesk
	python3 bench/run $(BENCH_BUILD)/vesk
	VESK=$(BENCH_BUILD)/vesk python3 bench/search_bench.py
	VESK=$(BENCH_BUILD)/vesk python3 bench/shapes.py
	VESK=$(BENCH_BUILD)/vesk python3 bench/latency.py

guard:
	@sh tools/deps $(BUILD_DEPS) $(GUARD_DEPS)
	python3 bench/guard.py $(BASE)

# The anomaly test skips with status 77 where strace can't trace.
anomaly: build
	@sh tools/deps strace
	python3 tests/anomaly/run $(BUILD)/vesk $(JOBS); status=$$?; [ $$status -eq 0 ] || [ $$status -eq 77 ]

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

dist:
	@sh tools/dist $(BUILD)

package: deps-package dist
	sh tools/package $(BUILD)/vesk-$(VERSION).tar.gz $(BUILD) -j$(JOBS)

# The release checks CI runs: the tarball, reproducible and complete, builds
# and passes its tests; the package built twice, by root from the release and
# by nobody from the source package that made, gives the same bytes, and
# lintian passes it.
check-dist: deps-test
	bash tests/package/dist_test.sh $(BUILD)/check-dist $(JOBS)

check-package: deps-test dist
	bash tests/package/reproducible_test.sh $(BUILD)/vesk-$(VERSION).tar.gz $(BUILD)/check-package $(JOBS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(I386_BUILD) $(WARNINGS_BUILD) \
	    $(CROSS_ARCHES:%=build-%) build-sysroot
