# Entry points. `make run` and `make test` set up everything they need on a fresh machine.
SHELL := /bin/bash
.DEFAULT_GOAL := build

BUILD_DIR ?= build
# Every script reads it: `make BUILD_DIR=x test` builds and tests the tree in x.
export BUILD_DIR
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: deps frontend native build run check test format test-package bench package windows test-windows clean

deps:
	bash scripts/deps.sh

# The static site; the program embeds it, so it is built first (again only when one of
# its inputs changed: scripts/build-frontend.sh).
frontend: deps
	bash scripts/build-frontend.sh

native: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: frontend
	$(MAKE) --no-print-directory native

run: build
	bash scripts/run.sh

# The inner loop: builds what changed, then the native tests but the desktop end-to-end
# suites, and the front end's unit tests. `make test` is the whole run.
check: build
	bash scripts/check.sh

test: build
	bash scripts/test.sh

# clang-format over the native sources and ESLint's fixes over the front end.
format:
	bash scripts/format.sh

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
