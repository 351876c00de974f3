# The two commands of the README. Each sets up, builds and then acts.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build run test clean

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
