# make run   install what is missing, build, start bramblink.exe under Wine
# make test  install what is missing, build, run every test
SHELL := /bin/bash
.DEFAULT_GOAL := help

JOBS ?= $(shell nproc)

.PHONY: help setup build build-native build-tsan build-mingw build-bench run run-netns test test-unit test-tsan test-system dist test-dist bench bench-wine bench-footprint bench-rates bench-always-on readme-picture clean

help:
	@echo "make run    build and start the service under Wine"
	@echo "make test   build and run every test"
	@echo "make bench  build and run the benchmarks (make bench-wine: the Windows paths under Wine)"
	@echo "make dist   build the release: build/dist/Bramblink-<version>-windows-x64.zip, -setup.exe, winget/"

setup:
	@scripts/setup-deps.sh

build-native: setup
	cmake --preset native >/dev/null
	cmake --build build/native -j $(JOBS)

build-tsan: setup
	cmake --preset tsan >/dev/null
	cmake --build build/tsan -j $(JOBS) --target unit_tests

build-mingw: setup
	cmake --preset mingw >/dev/null
	cmake --build build/mingw -j $(JOBS)

build-bench: setup
	cmake --preset bench >/dev/null
	cmake --build build/bench -j $(JOBS)

build: build-native build-tsan build-mingw

run: build-mingw
	scripts/run-service.py build/mingw

# For development on shared machines: the service runs inside a private network namespace pair,
# so its beacon never reaches a real network.
run-netns: build-mingw build-native
	BRAMBLINK_NETNS=1 scripts/run-service.py build/mingw

test-unit: build-native
	cd build/native && ctest --output-on-failure -j $(JOBS)

test-tsan: build-tsan
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS)

test-system: build-mingw
	cd build/mingw && ctest --output-on-failure

# The release (the version is the project version in CMakeLists.txt): the zip, the per-user setup
# program and the winget manifests in build/dist. Its own build folder, stripped and reproducible
# programs; libjpeg-turbo is shared with build/mingw. With SIGN_PFX (a .pfx file) and
# SIGN_PASS_FILE (a file holding its password) the programs and the setup program are signed,
# with a timestamp when SIGN_TIMESTAMP_URL is set; RELEASE_URL is the folder address the winget
# manifest downloads the setup program from.
export SIGN_PFX SIGN_PASS_FILE SIGN_TIMESTAMP_URL RELEASE_URL
dist: setup
	cmake --preset dist >/dev/null
	cmake --build build/dist-mingw -j $(JOBS) --target dist

test-dist: dist
	cd build/dist-mingw && JOBS=$(JOBS) ctest --output-on-failure

test: test-unit test-tsan test-system test-dist

bench: build-bench
	@for b in build/bench/bench/*_bench; do echo "== $$b"; $$b --benchmark_min_time=0.2; done

# The real Windows code paths under Wine, on a virtual display of their own. These programs open
# no socket but on loopback, so they need no network namespace. ALSA's lines about a machine without
# a sound card are left out. Wine's desktop process is ended before the display goes, which it would
# otherwise report as a broken X connection.
bench-wine: build-mingw
	@for b in build/mingw/bench/wine/*.exe; do echo "== $$b"; \
	  WINEPREFIX=$(CURDIR)/build/mingw/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
	  xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'wine "$$0"; rc=$$?; wineserver -k; exit $$rc' $$b \
	    2> >(grep -v '^ALSA lib ' >&2); done

# Memory, threads and CPU of the real service under Wine: idle beside a minimal window program,
# with 20 and 100 phones, and under a flood of held connections. Runs in the test namespaces.
bench-footprint: build-mingw
	bench/footprint.py --build-dir build/mingw

# Rates, periods and reaction times of the real service under Wine, and what streaming and a
# stalled phone cost it: the figures the system tests leave out. Runs in the test namespaces.
bench-rates: build-mingw
	bench/service_rates.py --build-dir build/mingw

# What the resident service costs at rest, and whether a stalled phone, a stalled PowerShell or a
# flood of connections holds up the others. Runs in the test namespaces.
bench-always-on: build-mingw
	bench/always_on.py --build-dir build/mingw

# The README's picture of the control window and its phone session, taken from the real service
# under Wine inside the test namespaces (root).
readme-picture: build-mingw build-native
	scripts/readme-picture.py build/mingw build/native

clean:
	rm -rf build
