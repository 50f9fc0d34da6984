# Entry points. `make run` and `make test` set up everything they need on a fresh machine.
SHELL := /bin/bash
.DEFAULT_GOAL := build

BUILD_DIR ?= build
# Every script reads it: `make BUILD_DIR=x test` builds and tests the tree in x.
export BUILD_DIR
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: deps frontend native build run test test-package bench package windows test-windows clean

deps:
	bash scripts/deps.sh

# The static site; the program embeds it, so it is built first.
frontend: deps
	bash scripts/build-frontend.sh

native: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: frontend
	$(MAKE) --no-print-directory native

run: build
	bash scripts/run.sh

test: build
	bash scripts/test.sh

# The Windows edition, cross-built into build-windows/ (its installer too, when the
# installer script is there); test-windows runs its tests under wine.
windows: frontend
	bash scripts/build-windows.sh

test-windows: windows
	bash scripts/test-windows.sh

bench: build
	bash scripts/bench.sh

package: build
	bash scripts/package.sh

# Installs, upgrades and removes the package on this machine (root and apt only).
test-package: build
	bash tests/package/run.sh

clean:
	rm -rf $(BUILD_DIR) build-windows frontend/.output frontend/.nuxt
