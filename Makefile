# Build directories: build/ (normal), build-asan/ (AddressSanitizer + UBSan),
# build-release/ (GCC, Release), build-clang/ (clang, the whole tree).
# Builds made here treat warnings as errors (WERROR=OFF to build anyway).
JOBS ?= $(shell nproc)
# cmake --build runs make below this one: without this every build would
# print make's "Entering/Leaving directory" lines.
MAKEFLAGS += --no-print-directory
BUILD := build
ASAN := build-asan
RELEASE := build-release
CLANG := build-clang
FUZZ := build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := term_decoder machine_file help_file demo_replies str_to_hex
WERROR ?= ON
CONFIG := -DDKR7_WERROR=$(WERROR)
# ctest, then the tests that skipped themselves, each with its reason.
CTEST := python3 scripts/ctest.py

.PHONY: all build run check test asan memcheck release clang fuzz-build fuzz-corpus fuzz bench clean install package format

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIG) >/dev/null

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Start the main program on the simulated board; only it is built.
run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target dkr7test
	exec $(BUILD)/bin/dkr7test --sim

# Installs under PREFIX (default /usr/local), below DESTDIR when it is set;
# the programs stripped (build/bin/ keeps them whole for a debugger).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# The Debian package (programs in /usr) and its -dbgsym package with the
# debug information, in $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

test: build
	$(CTEST) $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN)/CMakeCache.txt:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DDKR7_SANITIZE=ON $(CONFIG) >/dev/null

asan: $(ASAN)/CMakeCache.txt
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) $(ASAN) --output-on-failure -j $(JOBS) -L unit

# The other compilers' builds: everything built, the unit tests run (the
# end-to-end tests run once, in build/).
$(RELEASE)/CMakeCache.txt:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release $(CONFIG) >/dev/null

release: $(RELEASE)/CMakeCache.txt
	cmake --build $(RELEASE) -j $(JOBS)
	$(CTEST) $(RELEASE) --output-on-failure -j $(JOBS) -L unit

$(CLANG)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(CLANG) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIG) >/dev/null

clang: $(CLANG)/CMakeCache.txt
	cmake --build $(CLANG) -j $(JOBS)
	$(CTEST) $(CLANG) --output-on-failure -j $(JOBS) -L unit

# The end-to-end tests once more on the sanitizer build's programs: no leak
# (LeakSanitizer at each normal end), no invalid access.  Faults the tests
# cause on purpose reach the programs' own handlers.  Tests of the plain
# build only (the package's dependencies, runs under strace) are left out.
memcheck: asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) $(ASAN) --output-on-failure -j $(JOBS) -L e2e -LE plain-build

# libFuzzer targets (clang).  fuzz-corpus runs each seed corpus once (a
# regression test); `make fuzz` fuzzes each target for FUZZ_SECONDS, new
# inputs in $(FUZZ)/work/, faults in $(FUZZ)/artifacts/ (copy them into
# fuzz/corpus/TARGET/ once mended).
$(FUZZ)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDKR7_FUZZ=ON $(CONFIG) >/dev/null

fuzz-build: $(FUZZ)/CMakeCache.txt
	cmake --build $(FUZZ) -j $(JOBS)

fuzz-corpus: fuzz-build
	$(CTEST) $(FUZZ) --output-on-failure -j $(JOBS) -L fuzz

fuzz: fuzz-build
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ)/work/$$t $(FUZZ)/artifacts/$$t; \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s"; \
	  $(FUZZ)/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ)/artifacts/$$t/ $(FUZZ)/work/$$t fuzz/corpus/$$t \
	    2>&1 | grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec|ERROR|SUMMARY' \
	    || exit 1; \
	  [ -z "$$(ls -A $(FUZZ)/artifacts/$$t)" ] || { echo "fuzz: $$t found a fault" >&2; exit 1; }; \
	done

check: test asan memcheck release clang fuzz-corpus

# Formats every C++ file of the tree (the check only reports deviations).
format:
	bash scripts/format.sh fix

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD) $(ASAN) $(RELEASE) $(CLANG) $(FUZZ)
