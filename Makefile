# The two commands of the quick start: `make run` and `make check`.
# A failing command anywhere in a pipeline fails its recipe.
SHELL := /bin/bash
.SHELLFLAGS := -eo pipefail -c

BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

CONFIGURE = cmake -S . -G Ninja -Wno-dev
# The release build, as the package has it: hardened (ENTRY_RELEASE), then the user's own
# CPPFLAGS, CXXFLAGS and LDFLAGS, as packagers give them, taken again at each configure.
RELEASE_FLAGS = -DENTRY_RELEASE=ON -DCMAKE_CXX_FLAGS="$(CPPFLAGS) $(CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(LDFLAGS)"
CONFIGURE_RELEASE = $(CONFIGURE) -B $(BUILD)/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENTRY_TESTS=OFF $(RELEASE_FLAGS) >/dev/null

# `make` alone builds, so that `make && sudo make install` is the usual sequence. Only `make deps`
# (and the targets that set up a fresh machine for the README's two commands, `make run` and
# `make check`, and the package's and benchmarks' targets) installs packages; `make` and
# `make install` never do, so they run in a chroot without network and under sudo alike.
.DEFAULT_GOAL := build

.PHONY: deps run build check install uninstall clean deb dist distcheck bench check-tests check-sanitize check-faults check-fuzz \
  check-format check-tidy check-cppcheck check-docs check-install check-package

deps:
	scripts/install-deps build

run: deps
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD)/release
	scripts/run-demo $(BUILD)/release/editor/entry-editor $(BUILD)/demo

build:
	@command -v cmake >/dev/null && command -v ninja >/dev/null || \
	  { echo "make: cmake or ninja is not installed: make deps installs what the build needs" >&2; exit 1; }
	$(CONFIGURE_RELEASE)
	cmake --build $(BUILD)/release

# Every check, in the order the README gives.
# The make check that distcheck runs in the unpacked release does not run distcheck again.
check: check-tests check-sanitize check-faults check-fuzz check-format check-tidy check-cppcheck check-docs \
  check-install check-package $(if $(ENTRY_IN_DISTCHECK),,distcheck)

# The tests that start daemons of their own run once more with a /tmp of their own, which they
# must leave empty.
check-tests:
	scripts/install-deps test
	$(CONFIGURE) -B $(BUILD)/check -DCMAKE_BUILD_TYPE=Debug -DENTRY_WERROR=ON >/dev/null
	cmake --build $(BUILD)/check
	ctest --test-dir $(BUILD)/check --output-on-failure -j $(JOBS) -LE faults
	scripts/check-leftovers $(BUILD)/check PrinterWithADriver

check-sanitize: check-tests
	$(CONFIGURE) -B $(BUILD)/sanitize -DCMAKE_BUILD_TYPE=Debug -DENTRY_WERROR=ON -DENTRY_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)/sanitize
	ctest --test-dir $(BUILD)/sanitize --output-on-failure -j $(JOBS)

# The fault suite (CTest label "faults"): the editor killed and failed at each of its file calls
# under strace, and every state a power cut could leave a store in. The figures it prints (crash
# points, faults injected, power-cut states checked) are gathered from CTest's log.
check-faults: check-tests
	ctest --test-dir $(BUILD)/check --output-on-failure -j $(JOBS) -L faults
	grep -hE '^(crash points|faults injected|power loss|planted fault)' $(BUILD)/check/Testing/Temporary/LastTest.log

# libFuzzer targets (clang, with ASan and UBSan) for about a minute in all from the seed
# corpora in tests/fuzz/corpus; a crash or a broken property fails the check. They cover the
# inputs no test can go through in full: the data file's load, the reading rules and the
# command-line argument (the grid's few inputs are all laid out by its unit test).
check-fuzz: check-tests
	$(CONFIGURE) -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DENTRY_WERROR=ON \
	  -DENTRY_TESTS=OFF -DENTRY_FUZZ=ON >/dev/null
	cmake --build $(BUILD)/fuzz --target fuzzers
	tests/fuzz/run-fuzzers $(BUILD)/fuzz 60

# Installs what was built, building only where that is needed (configured once if never);
# it installs no packages and leaves a configured tree as it is, so it is safe under sudo. It
# records the prefix, the DESTDIR and each file it put there with its hash in a record of its
# own in INSTALLS, which no other install of the build (the package's, the checks') touches.
INSTALLS ?= $(BUILD)/installs
install:
	[ -f $(BUILD)/release/build.ninja ] || $(CONFIGURE_RELEASE)
	cmake --build $(BUILD)/release
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)/release --prefix "$(PREFIX)"
	scripts/install-record add $(INSTALLS) "$(PREFIX)" "$(DESTDIR)" $(BUILD)/release/install_manifest.txt

# Removes the files that `make install` with the same PREFIX and DESTDIR put there, but none
# that changed since or that a package owns; the folders stay.
uninstall:
	scripts/install-record remove $(INSTALLS) "$(PREFIX)" "$(DESTDIR)"

clean:
	rm -rf $(BUILD)

# Code hygiene: formatting, clang-tidy and cppcheck over the product code.
PRODUCT_DIRS = store editor printer platform


check-format:
	scripts/install-deps test
	scripts/source-tree files '*.cpp' '*.hpp' | xargs -0 -r clang-format --dry-run -Werror

# Uses the debug build's compile_commands.json; .clang-tidy holds the checks.
check-tidy: check-tests
	scripts/check-tidy $(BUILD)/check $(JOBS)

# .cppcheck-suppressions says why each suppression is there.
check-cppcheck:
	scripts/install-deps test
	cppcheck --library=posix --enable=warning,style,performance,portability --std=c++20 --language=c++ \
	  --inline-suppr --suppressions-list=.cppcheck-suppressions --error-exitcode=1 --quiet \
	  -I . $(wildcard $(PRODUCT_DIRS))

# Manual pages, `make install` and the Debian package, each checked as a user meets it.

# The package's time, which every member of it carries: SOURCE_DATE_EPOCH where it is set,
# else the last commit's time, else (in a source release) the tree's time it carries, else the
# latest NEWS entry's (scripts/source-tree). Taken in the recipe, once install-deps has
# installed git.
PACKAGE_TIME = $$(scripts/source-tree time)

# The package is built in a tree of its own, so that neither its install nor its flags touch
# the tree `make install` installs from. WERROR=ON (as make check gives it) makes every warning
# of that build, as the package has its flags, an error.
# CPack gives every member root as its owner, puts them in name order and, where
# SOURCE_DATE_EPOCH is set, gives them that time; their modes follow the umask.
PACKAGE_BUILD = $(BUILD)/package-release
WERROR ?= OFF
deb:
	scripts/install-deps package
	$(CONFIGURE) -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENTRY_TESTS=OFF -DENTRY_WERROR=$(WERROR) \
	  $(RELEASE_FLAGS) >/dev/null
	cmake --build $(PACKAGE_BUILD)
	rm -rf $(BUILD)/package
	export SOURCE_DATE_EPOCH=$(PACKAGE_TIME) && cd $(PACKAGE_BUILD) && umask 022 && \
	  cpack -B "$(abspath $(BUILD))/package"

check-docs:
	scripts/install-deps test
	scripts/check-man man/*.1

# make install and make uninstall as users run them (scripts/check-install says how), in a
# folder of the check's own, with install records of its own.
check-install:
	scripts/install-deps test
	scripts/check-install $(BUILD) $(BUILD)/install-check

# The package is built with warnings as errors. lintian, pedantic and with its informational
# tags, fails on any tag; an override would go, with its reason, into the package's lintian
# overrides. The package must be the same when built again in another folder, at another moment.
check-package:
	$(MAKE) --no-print-directory deb WERROR=ON
	scripts/check-installed deb $(BUILD)/package/entry-tools_*.deb $(PACKAGE_BUILD)/installed-programs.txt
	SOURCE_DATE_EPOCH=$(PACKAGE_TIME) scripts/check-reproducible $(BUILD)/package/entry-tools_*.deb
	lintian --pedantic -I --fail-on error,warning,info,pedantic $(BUILD)/package/entry-tools_*.deb 2>&1 | \
	  sed '/^running with root privileges/d'
	DEBFULLNAME='Ann Example' DEBEMAIL=ann@example.net $(CONFIGURE) -B $(BUILD)/maintainer-check -DENTRY_TESTS=OFF >/dev/null
	grep -qx 'set(CPACK_PACKAGE_CONTACT "Ann Example <ann@example.net>")' $(BUILD)/maintainer-check/CPackConfig.cmake

# The source release, build/entry-tools-VERSION.tar.gz, from the tree's files (scripts/make-dist),
# as reproducible as the package. distcheck unpacks it in a fresh folder and runs the README's
# two commands there (make check there without a distcheck of its own), makes the release again
# from it and builds the same package from it as `make deb` here.
VERSION = $(shell sed -n 's/^project.entry-tools VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
DIST = $(BUILD)/entry-tools-$(VERSION).tar.gz
dist:
	scripts/make-dist $(DIST)

distcheck: dist deb
	scripts/distcheck $(DIST) $(BUILD)/distcheck $(BUILD)/package

# Benchmarks, not part of check: Google Benchmark over the store, then the whole-process
# comparison of a command-line add with a program of the same system calls, 200 adds at once
# against 200 durable replaces, then a print to a raw queue and to a PDF queue against lp.
bench:
	scripts/install-deps bench
	$(CONFIGURE) -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DENTRY_TESTS=OFF -DENTRY_BENCH=ON $(RELEASE_FLAGS) >/dev/null
	cmake --build $(BUILD)/bench
	$(BUILD)/bench/bench/entry_benchmarks
	scripts/bench-process $(BUILD)/bench/editor/entry-editor $(BUILD)/bench/bench/baseline-add $(BUILD)/bench/process
	scripts/bench-at-once $(BUILD)/bench/editor/entry-editor $(BUILD)/bench/bench/durable-replaces $(BUILD)/bench/at-once
	scripts/bench-printer $(BUILD)/bench/printer/entry-printer $(BUILD)/bench/printer-spooler
