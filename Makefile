# Build directories: build/ (normal), build-asan/ (AddressSanitizer + UBSan).
JOBS ?= $(shell nproc)
BUILD := build
ASAN := build-asan

.PHONY: all build run check test asan bench clean install package

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Start the main program on the simulated board; only it is built.
run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target dkr7test
	exec $(BUILD)/bin/dkr7test --sim

# Installs under PREFIX (default /usr/local), below DESTDIR when it is set.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package (programs in /usr), in $(BUILD)/.
package: build
	cd $(BUILD) && cpack -G DEB

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

$(ASAN)/CMakeCache.txt:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DDKR7_SANITIZE=ON >/dev/null

asan: $(ASAN)/CMakeCache.txt
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L unit

check: test asan

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD) $(ASAN)
