# Entry points for newcomers and CI. Everything builds into build/ with CMake and Ninja.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test run reader demo bench sanitize dist-reset clean package install-check screenshots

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

# Starts the composer from its installation folder (it finds Config, Contacts and Temp beside it).
run: build
	@"$(BUILD_DIR)/dist/Orvelle Free/OrvelleFree"

# Starts the reader from its installation folder.
reader: build
	@"$(BUILD_DIR)/dist/Orvelle Reader/OrvelleR"

# The whole format through the command-line tool: hide a picture and a text, reveal them again.
demo: build
	@scripts/demo $(BUILD_DIR)

bench: build
	@scripts/bench $(BUILD_DIR)

# A second tree built with clang and the sanitizers, where the tests of the core, the image library
# and the command-line tool run (the reveal on carriers cut at every size among them). Any finding
# fails the run. SANITIZERS=thread SANITIZE_DIR=build-tsan runs the same tests under
# ThreadSanitizer instead.
SANITIZE_DIR ?= build-asan
SANITIZERS ?= address,undefined
sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DORVELLE_SANITIZE=$(SANITIZERS) -DORVELLE_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) --target sanitize-tests
	@cd $(SANITIZE_DIR) && QT_QPA_PLATFORM=offscreen ctest -L sanitize --output-on-failure -j $(JOBS)

# The libFuzzer targets (tests/fuzz) built with clang in build-fuzz/: seeds from our own writers, then
# each target FUZZ_SECONDS seconds, one after the other; the figures go to build-fuzz/fuzz-report.txt.
.PHONY: fuzz
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DORVELLE_BUILD_FUZZ=ON -DORVELLE_BUILD_TESTS=OFF -DORVELLE_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz-targets
	@rm -f $(FUZZ_DIR)/fuzz-report.txt
	@tests/fuzz/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

# Puts build/dist back in the delivered state (removes the groups, keys and settings made there).
dist-reset:
	@rm -rf $(BUILD_DIR)/dist
	@cmake --build $(BUILD_DIR) --target dist

# The .deb (build/package/), made with CPack; dependencies from dpkg-shlibdeps.
package: configure
	@scripts/package $(BUILD_DIR)

# Installs the .deb into a throw-away root and checks it: lintian, desktop entries, metainfo, the tool
# run from the installed tree against a fresh home folder, removal.
install-check: package
	@cmake --build $(BUILD_DIR) --target make-demo-pictures >/dev/null
	@scripts/install-check $(BUILD_DIR)

# Screenshots of both windows with a demo document, made under Xvfb, written into docs/.
screenshots: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target OrvelleFree OrvelleR orvelle make-installation make-demo-pictures
	@scripts/screenshots $(BUILD_DIR) docs

clean:
	@rm -rf $(BUILD_DIR)
