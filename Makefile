# The two commands of the quick start: `make run` and `make check`.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

CONFIGURE = cmake -S . -G Ninja -Wno-dev

.PHONY: run check build check-tests check-sanitize install clean
.PHONY: check-faults check-fuzz

run:
	scripts/install-deps build
	$(CONFIGURE) -B $(BUILD)/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENTRY_TESTS=OFF >/dev/null
	cmake --build $(BUILD)/release
	scripts/run-demo $(BUILD)/release/editor/entry-editor $(BUILD)/demo

build:
	scripts/install-deps build
	$(CONFIGURE) -B $(BUILD)/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENTRY_TESTS=OFF >/dev/null
	cmake --build $(BUILD)/release

check: check-tests check-sanitize check-faults check-fuzz

check-tests:
	scripts/install-deps test
	$(CONFIGURE) -B $(BUILD)/check -DCMAKE_BUILD_TYPE=Debug -DENTRY_WERROR=ON >/dev/null
	cmake --build $(BUILD)/check
	ctest --test-dir $(BUILD)/check --output-on-failure -j $(JOBS)

check-sanitize: check-tests
	$(CONFIGURE) -B $(BUILD)/sanitize -DCMAKE_BUILD_TYPE=Debug -DENTRY_WERROR=ON -DENTRY_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)/sanitize
	ctest --test-dir $(BUILD)/sanitize --output-on-failure -j $(JOBS)

# The fault suite: the editor killed and failed at each of its file calls under strace. It
# prints the crash points and faults it tried.
check-faults: check-tests
	$(BUILD)/check/tests/faults/fault_injection_tests

# libFuzzer targets (clang, with ASan and UBSan) for about a minute in all from the seed
# corpora in tests/fuzz/corpus; a crash or a broken property fails the check.
check-fuzz: check-tests
	$(CONFIGURE) -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DENTRY_WERROR=ON \
	  -DENTRY_TESTS=OFF -DENTRY_FUZZ=ON >/dev/null
	cmake --build $(BUILD)/fuzz --target fuzzers
	tests/fuzz/run-fuzzers $(BUILD)/fuzz 60

install: build
	cmake --install $(BUILD)/release --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
