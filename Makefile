# Thin wrapper over CMake. `make run` pages the README (or FILE=..., ARGS=...);
# `make test` builds and runs the whole suite twice, in the Release build and
# in the ASan/UBSan build, then runs each fuzz target for a few seconds;
# `make fuzz` runs each fuzz target for FUZZ_SECONDS (60). `make install`
# (PREFIX, DESTDIR) and `make package` (a Debian package in $(BUILD)) use
# CMake's install rules. `make bench` builds a Release vesk of its own and
# times it against wc -l, a bare read() loop, grep and ripgrep (REPS=5,
# SIZE_MB=1024; see bench/run and bench/search_bench.py).

BUILD    ?= build
PREFIX   ?= /usr/local
FILE     ?= README.md
ARGS     ?= $(FILE)
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
BENCH_BUILD ?= build-bench
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

# Debian packages the build and the tests need (the manual page and package
# tests use man, groff, dpkg-shlibdeps and dpkg-deb; the fuzz targets clang
# and its libFuzzer runtime).
DEPS := cmake g++ make libgtest-dev libpcre2-dev tmux man-db groff-base dpkg-dev \
        clang libclang-rt-14-dev
# And those the benchmark compares with or measures by (GNU time for the
# peak memory of wc, ripgrep beside grep for the search).
BENCH_DEPS := time ripgrep

.PHONY: all deps bench-deps install-missing build build-asan build-fuzz run test fuzz bench install package clean

all: build

deps:
	@$(MAKE) --no-print-directory install-missing PACKAGES="$(DEPS)"

# Without them the benchmark still runs, and says what it went without.
bench-deps:
	-@$(MAKE) --no-print-directory install-missing PACKAGES="$(BENCH_DEPS)"

install-missing:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:$$missing"; \
	    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing || exit 1; \
	  else \
	    echo "missing packages; install them with:"; \
	    echo "  sudo apt-get install -y$$missing"; \
	    exit 1; \
	  fi; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake --preset default -B $(BUILD)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake --preset asan -B $(ASAN_BUILD)

build-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

$(FUZZ_BUILD)/CMakeCache.txt: | deps
	cmake --preset fuzz -B $(FUZZ_BUILD)

build-fuzz: deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

run: build
	$(BUILD)/vesk $(ARGS)

test: build build-asan build-fuzz
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz: build-fuzz
	tests/fuzz/run $(FUZZ_BUILD)/tests/fuzz $(FUZZ_SECONDS)

bench: bench-deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DVESK_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target vesk
	python3 bench/run $(BENCH_BUILD)/vesk
	VESK=$(BENCH_BUILD)/vesk python3 bench/search_bench.py

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	cpack -G DEB --config $(BUILD)/CPackConfig.cmake -B $(BUILD)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
