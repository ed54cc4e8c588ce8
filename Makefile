# The two commands of the README, plus the pieces CI runs.
#   make test   installs what is missing, builds, runs the whole suite
#   make demo   installs, builds, opens the program on a built-in sample card
#               (without a display: the command line's Basic Search of it)

BUILD ?= build
JOBS ?= 2
CMAKE_FLAGS ?=

.PHONY: deps build test demo sanitize fuzz fuzz-long bench clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)

# The test suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Light optimisation and line tables only: the instrumented build is compiled
# in CI on every run, and reports still name functions and lines. No NDEBUG:
# assertions run under the sanitizers too.
ASAN_OPT ?= -O1 -g1
sanitize: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(ASAN_OPT)" -DSTELVORAN_SANITIZE=ON -DSTELVORAN_GUI=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Each libFuzzer target for a short run (FUZZ_SECONDS each).
FUZZ_SECONDS ?= 20
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTELVORAN_FUZZ=ON -DSTELVORAN_TESTS=OFF -DSTELVORAN_GUI=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@bash scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

# The same targets for a long run each (FUZZ_SECONDS, 1800 unless given on
# the command line), each from its seed corpus under fuzz/seeds; each run is
# recorded in fuzz/long-runs.tsv. FUZZ_ONLY="fuzz_a fuzz_b" runs a subset.
fuzz-long: FUZZ_SECONDS = 1800
fuzz-long: export FUZZ_RECORD = $(CURDIR)/fuzz/long-runs.tsv
fuzz-long: fuzz

bench: build
	@bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
