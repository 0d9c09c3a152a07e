# make run:  install what is missing, build the runtime, qor-pack and the
#            example installer (examples/hello) and run it: in its window
#            when a display is reachable, else without a user interface;
#            TARGET=folder installs there instead of a new temporary folder.
# make test: install what is missing, build with sanitizers, run every test.
# make tsan: build the tests of code shared with the render workers under
#            ThreadSanitizer and run them (TSAN_TESTS names them).
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
FUZZ_DIR := build/fuzz
TSAN_DIR := build/tsan
TSAN_TESTS ?= test_images_image_rep_threads test_controls_graphic_threads

.PHONY: all deps run test build-release build-test bench fuzz tsan clean

all: build-release

deps:
	@tools/install-deps.sh

$(RELEASE_DIR)/build.ninja: | deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKY_TESTS=OFF

$(TEST_DIR)/build.ninja: | deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKY_SANITIZE=ON

build-release: deps $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

build-test: deps $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)

run: build-release
	@tools/run-main.sh $(RELEASE_DIR) $(TARGET)

test: build-test
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKY_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tools/tsan-suppressions.txt" $(TSAN_DIR)/tests/$$t || exit 1; done

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKY_TESTS=OFF -DKY_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

fuzz:
	@tools/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKY_FUZZ=ON -DKY_SANITIZE=ON -DKY_TESTS=ON -DKY_WERROR=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	@tools/fuzz-all.sh $(FUZZ_DIR) $(or $(FUZZ_SECONDS),60)

clean:
	rm -rf build
