# Entry points for newcomers and CI. Everything builds into build/ with CMake and Ninja.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps configure build test run reader demo bench sanitize crash-test dist-reset clean package install-check screenshots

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

# A second tree built with clang and the sanitizers (AddressSanitizer with leak checks,
# UndefinedBehaviorSanitizer), where the whole project is built and every test runs, the window
# tests offscreen. Any finding fails the run. SANITIZE_SCOPE=core builds and runs only the tests of
# the core, the image library, the command-line tool, the limits and the crash harness.
# SANITIZERS=thread SANITIZE_DIR=build-tsan runs the same tests under ThreadSanitizer instead.
SANITIZE_DIR ?= build-asan
SANITIZERS ?= address,undefined
SANITIZE_SCOPE ?= all
sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DORVELLE_SANITIZE=$(SANITIZERS) -DORVELLE_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) $(if $(filter core,$(SANITIZE_SCOPE)),--target sanitize-tests)
	@cd $(SANITIZE_DIR) && QT_QPA_PLATFORM=offscreen ctest -L $(if $(filter core,$(SANITIZE_SCOPE)),sanitize-core,sanitize) \
		--output-on-failure -j $(JOBS)

# The crash-safety harness at full length: 1000 kill -9 trials over every kind of data file.
CRASH_TRIALS ?= 1000
crash-test: build
	@cd $(BUILD_DIR) && ORVELLE_CRASH_TRIALS=$(CRASH_TRIALS) QT_QPA_PLATFORM=offscreen ctest -R '^crash_' \
		--output-on-failure --timeout 3600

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
	@SCREENSHOT_SCALE=2 scripts/screenshots $(BUILD_DIR) docs

clean:
	@rm -rf $(BUILD_DIR)
