# The two commands of the README, and the builds that CI runs too. Each first installs what a
# fresh Debian machine lacks (scripts/install-deps).
BUILD ?= build
ASAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR := $(BUILD)/demo
# Warnings are errors in CI (which sets CI=true) and wherever WERROR=ON is given.
WERROR ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS := -DQUORVEL_WERROR=$(WERROR)

.PHONY: all deps build demo test sanitize fuzz format-check clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Posts the bundled example text into a fresh packet, then lists what the packet holds.
demo: build
	rm -rf $(DEMO_DIR) && mkdir -p $(DEMO_DIR)
	cp examples/welcome.txt $(DEMO_DIR)/
	cd $(DEMO_DIR) && ../src/driver/quorvel welcome.txt norvabbs 'Tomas;Pelligrew' All 'Welcome;to;the;board' 801
	cd $(DEMO_DIR) && ../src/driver/quorvel-show NORVABBS.MSG

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS (20 by default) under libFuzzer; skipped without clang.
fuzz: deps
	scripts/run-fuzzers

format-check: deps
	git ls-files '*.h' '*.cc' | xargs clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
