# The two commands a newcomer needs: `make run` and `make test`. Everything else hangs off them.
SHELL := /bin/bash
.DEFAULT_GOAL := run

RELEASE := build/release
ASAN := build/asan
DEV := build/dev

WINDOWS := build/windows

.PHONY: deps build build-asan run dev test test-cpp test-page test-e2e test-windows windows bench package install clean

deps:
	@scripts/deps.sh

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

build-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan

# Starts the program with the dev bridge; without a display it runs under Xvfb and says so.
run: build
	@scripts/run.sh $(RELEASE)/bundle/ostrel-desktop

# Loads the page from Vite's development server instead of the embedded files.
dev: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev
	@scripts/dev.sh $(DEV)/bundle/ostrel-desktop

test: test-cpp test-page test-e2e test-windows

test-cpp: build-asan
	@ctest --preset asan

test-page: deps
	@cd ui && npm run --silent build && node --test --test-concurrency=1 test/

# Against a release build whose updater trusts a throwaway key and a loopback HTTPS server.
test-e2e: deps
	@cmake --preset e2e >/dev/null
	@cmake --build --preset e2e
	@tests/e2e/run.sh build/e2e/bundle

# The Windows program, cross-built with mingw-w64: $(WINDOWS)/bundle/ostrel-desktop.exe with
# bridge/ostrel-bridge.exe beside it. Its libraries are built once into $(WINDOWS)/deps.
windows: deps
	@scripts/windows-libs.sh $(WINDOWS)
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows

# The Windows tests under Wine, with one Xvfb and a Wine prefix in $(WINDOWS).
test-windows: windows
	@scripts/test-windows.sh $(WINDOWS)

# Benchmarks against a bare WebKitGTK window and the Chromium app (never pass/fail): writes
# bench/results/latest.md and prints it. OSTREL_BENCH_QUICK=1 for a short run.
bench: deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench
	@bench/run.sh build/bench

# The release tarball of the bundle and the Windows installer, in build/release/package/. With SIGNING_KEY=<minisign secret
# key> it is signed; with BASE_URL=https://… as well, latest.json is written for that address.
package: build windows
	@scripts/package.sh --bundle $(RELEASE)/bundle --out $(RELEASE)/package --windows-bundle $(WINDOWS)/bundle \
	  $(if $(SIGNING_KEY),--key "$(SIGNING_KEY)") $(if $(BASE_URL),--base-url "$(BASE_URL)") \
	  $(if $(NOTES),--notes "$(NOTES)")

# Installs the release bundle for this user (~/.local/share/ostrel-desktop, writable so that the
# program can update itself) with a launcher in the applications menu.
install: build
	@rm -rf $(RELEASE)/local && scripts/package.sh --bundle $(RELEASE)/bundle --out $(RELEASE)/local >/dev/null
	@scripts/install.sh $(RELEASE)/local/ostrel-desktop-*-linux-x86_64.tar.gz

clean:
	rm -rf build ui/dist
