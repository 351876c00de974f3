# The two commands of the README. Each sets up, builds and then acts.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build run test fuzz clang-check clean

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	"$(BUILD_DIR)/bin/Marovel Atelier"

test:
	@bash scripts/test "$(BUILD_DIR)" "$(JOBS)" $(CMAKE_FLAGS)

clean:
	rm -rf $(BUILD_DIR)

# Coverage-guided fuzzing with clang's libFuzzer, in its own tree (not in CI).
FUZZ_DIR ?= build-fuzz
fuzz: setup
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DATELIER_LIBFUZZER=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="-O1 -g" -DCMAKE_CXX_FLAGS="-O1 -g" \
		-DATELIER_BUILD_BENCHMARKS=OFF -DATELIER_BUILD_TOOLS=OFF > /dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	@ctest --test-dir $(FUZZ_DIR) -R '^Fuzz\.' --output-on-failure -j $(JOBS)

# The whole build and suite with clang 14 (a developer check, not in CI).
CLANG_DIR ?= build-clang
clang-check: setup
	@cmake -S . -B $(CLANG_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ > /dev/null
	@cmake --build $(CLANG_DIR) -j $(JOBS)
	@xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir $(CLANG_DIR) --output-on-failure -j $(JOBS) --timeout 600

