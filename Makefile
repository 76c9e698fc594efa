# Entry points for newcomers and CI. Everything builds into build/ with CMake and Ninja.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test run bench dist-reset clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds everything, assembles the installation folders (build/dist) and runs every test.
test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Until the windows exist, a short demonstration of the whole format with the command-line tool.
run: build
	@scripts/demo $(BUILD_DIR)

bench: build
	@scripts/bench $(BUILD_DIR)

# Puts build/dist back in the delivered state (removes the groups, keys and settings made there).
dist-reset:
	@rm -rf $(BUILD_DIR)/dist
	@cmake --build $(BUILD_DIR) --target dist

clean:
	@rm -rf $(BUILD_DIR)
