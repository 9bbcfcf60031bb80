# Entry points. `make demo` installs missing packages, builds the command-line
# tool and shows what it reads from a demo recording; `make test` builds a
# Release build and runs the test suite; `make sanitize` runs the same suite
# built with AddressSanitizer and UndefinedBehaviorSanitizer; `make tsan` runs
# the tests that use threads built with ThreadSanitizer.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
SANBUILD ?= build-sanitize
PREFIX ?= $(HOME)/.local
TSANBUILD ?= build-tsan

.PHONY: all deps build test sanitize tsan clean demo install

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	cmake -S . -B $(SANBUILD) -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_BUILD_BENCH=OFF
	cmake --build $(SANBUILD) -j $(JOBS)
	cd $(SANBUILD) && ctest --output-on-failure -j $(JOBS)

# The tests that use threads, built with ThreadSanitizer.
tsan: deps
	cmake -S . -B $(TSANBUILD) -DCMAKE_BUILD_TYPE=Debug -DQX_TSAN=ON -DQX_BUILD_BENCH=OFF
	cmake --build $(TSANBUILD) -j $(JOBS) --target test_threads test_growing_files
	cd $(TSANBUILD) && ctest --output-on-failure -j $(JOBS) -L threads

# Writes a demo recording into $(BUILD)/demo and reads it back with qxread.
demo: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target qxread qxdemo
	$(BUILD)/tools/qxdemo $(BUILD)/demo
	$(BUILD)/tools/qxread info $(BUILD)/demo/demo.dat
	$(BUILD)/tools/qxread channels $(BUILD)/demo/demo.dat
	$(BUILD)/tools/qxread events $(BUILD)/demo/demo.dat
	$(BUILD)/tools/qxread headers $(BUILD)/demo/demo.dat
	$(BUILD)/tools/qxread samples $(BUILD)/demo/demo.dat "Supply voltage" --count 5
	$(BUILD)/tools/qxread samples $(BUILD)/demo/demo.qaz "Engine speed" --count 5
	$(BUILD)/tools/qxread export $(BUILD)/demo/demo.dat -o $(BUILD)/demo/demo.h5
	$(BUILD)/tools/qxread export $(BUILD)/demo/demo.dat -o $(BUILD)/demo/demo.mat

# Installs the library, its headers, qxread and the CMake and pkg-config files
# under $(PREFIX) (default ~/.local); add $(PREFIX)/bin to PATH.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)
	@echo "installed under $(PREFIX); add $(PREFIX)/bin to PATH, and $(PREFIX)/lib/pkgconfig to PKG_CONFIG_PATH"

clean:
	rm -rf $(BUILD) $(SANBUILD) $(TSANBUILD)
