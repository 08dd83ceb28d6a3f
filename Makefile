# The two commands a newcomer needs: `make run` and `make test`. Everything else hangs off them.
SHELL := /bin/bash
.DEFAULT_GOAL := run

RELEASE := build/release
DEV := build/dev
PACKAGE := build/package

WINDOWS := build/windows
WINDOWS_PACKAGE := build/windows-package
WINDOWS_DEPS := build/windows-deps

# Every build uses all of this machine's cores unless the caller says otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc)

# Configures and builds one CMake preset: $(call cmake-build,<preset>[,<build arguments>]).
define cmake-build
	@cmake --preset $(1) >/dev/null
	@cmake --build --preset $(1) $(2)
endef

.PHONY: deps build build-asan build-package build-windows-package run dev test test-cpp test-page test-e2e test-windows test-bench windows windows-run \
	windows-package bench package install clean

deps:
	@scripts/deps.sh

build: deps
	$(call cmake-build,release)

# The only build that updates from the production server with the release key.
build-package: deps
	$(call cmake-build,package)

build-asan: deps
	$(call cmake-build,asan)

# Starts the program with the dev bridge and a loopback update server offering the next version
# (the same build packed as version +1); without a display it runs under Xvfb and says so.
run: build
	@scripts/run.sh $(RELEASE)/bundle/ostrel-desktop

# Loads the page from Vite's development server instead of the embedded files.
dev: deps
	$(call cmake-build,dev)
	@scripts/dev.sh $(DEV)/bundle/ostrel-desktop

test: test-cpp test-page test-e2e test-windows test-bench

test-cpp: build-asan
	@ctest --preset asan

test-page: deps
	@scripts/build-page.sh
	@cd ui && node --test --test-concurrency=1 test/

# Against a release build whose updater trusts a throwaway key and a loopback HTTPS server; one
# test quits the ASan build during a download.
test-e2e: deps
	$(call cmake-build,e2e)
	$(call cmake-build,asan,--target ostrel-desktop ostrel-bridge)
	@tests/e2e/run.sh build/e2e/bundle

# The Windows program, cross-built with mingw-w64: $(WINDOWS)/bundle/ostrel-desktop.exe with
# bridge/ostrel-bridge.exe beside it. Its libraries are built once into $(WINDOWS_DEPS).
windows: deps
	@scripts/windows-libs.sh $(WINDOWS_DEPS)
	$(call cmake-build,windows)

# The Windows program under Wine with its dev bridge, its page drawn by Chromium through the
# test-only WebView2 stand-in; without a display under Xvfb. Prints Chromium's DevTools address.
windows-run: windows
	@scripts/windows-run.sh $(WINDOWS)

# The Windows tests under Wine, with one Xvfb and a Wine prefix in $(WINDOWS); then the whole
# program end to end (scripts/test-windows.sh $(WINDOWS) --e2e runs only those).
test-windows: windows
	@scripts/test-windows.sh $(WINDOWS)

# The benchmark programs and the runner once with tiny sizes, so that `make bench` does not rot
# between runs; no figure is judged.
test-bench: deps
	$(call cmake-build,bench)
	@OSTREL_BENCH_BUILD=build/bench node --test --test-concurrency=1 bench/smoke/

# Benchmarks against a bare WebKitGTK window and the Chromium app (never pass/fail): writes
# bench/results/latest.md and prints it. OSTREL_BENCH_QUICK=1 for a short run.
bench: deps
	$(call cmake-build,bench)
	@bench/run.sh build/bench

# The Windows release package: the only Windows build that updates from the production server,
# and its installer in $(WINDOWS_PACKAGE)/package/. With WINDOWS_SIGN_PFX=<certificate.pfx>
# (WINDOWS_SIGN_PASSWORD_FILE=<file>, WINDOWS_SIGN_TIMESTAMP_URL=<url>) the program, the
# uninstaller and the installer are signed with Authenticode.
windows-package: build-windows-package
	@scripts/package-windows.sh --bundle $(WINDOWS_PACKAGE)/bundle --out $(WINDOWS_PACKAGE)/package

build-windows-package: deps
	@scripts/windows-libs.sh $(WINDOWS_DEPS)
	$(call cmake-build,windows-package)

# The release tarball and the Windows installer of the release-package builds, in
# build/package/package/. The Windows files are signed with Authenticode as for windows-package.
# With SIGNING_KEY=<minisign secret key> the tarball and the (signed) installer are signed; with
# BASE_URL=https://… as well, one latest.json lists both for that address.
package: build-package build-windows-package
	@scripts/package.sh --bundle $(PACKAGE)/bundle --out $(PACKAGE)/package --windows-bundle $(WINDOWS_PACKAGE)/bundle \
	  $(if $(SIGNING_KEY),--key "$(SIGNING_KEY)") $(if $(BASE_URL),--base-url "$(BASE_URL)") \
	  $(if $(NOTES),--notes "$(NOTES)")

# Installs the release-package bundle for this user (~/.local/share/ostrel-desktop, writable so
# that the program can update itself) with a launcher in the applications menu.
install: build-package
	@rm -rf $(PACKAGE)/local && scripts/package.sh --bundle $(PACKAGE)/bundle --out $(PACKAGE)/local >/dev/null
	@scripts/install.sh $(PACKAGE)/local/ostrel-desktop-*-linux-x86_64.tar.gz

clean:
	rm -rf build ui/dist
