# The two commands of the README, and the builds that CI runs too. Each first installs what a
# fresh Debian machine lacks (scripts/install-deps).
BUILD ?= build
ASAN_BUILD ?= build-sanitize
BENCH_BUILD ?= build-bench
DEB_BUILD ?= build-deb
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO_DIR := $(BUILD)/demo
# Warnings are errors in CI (which sets CI=true) and wherever WERROR=ON is given.
WERROR ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS := -DQUORVEL_WERROR=$(WERROR)
# make install: where the files go, under DESTDIR when given (a staging folder for packagers).
PREFIX ?= /usr/local
DESTDIR ?=
MAN_PAGES := man/quorvel.1 man/quorvel-show.1

.PHONY: all deps build demo test sanitize bench fuzz format-check man-check install deb clean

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

# quorvel against the floor program of bench/ end to end, then the micro-benchmarks. Not part
# of the tests and not run in CI: timings depend on the machine. Warnings stay warnings here:
# g++ 12 gives false -Wrestrict warnings at -O3.
bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF -DQUORVEL_WERROR=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	python3 bench/run.py --quorvel $(BENCH_BUILD)/src/driver/quorvel \
	  --floor $(BENCH_BUILD)/bench/floor --maxrss $(BENCH_BUILD)/bench/maxrss
	$(BENCH_BUILD)/bench/micro_benchmarks

# Each fuzz target for FUZZ_SECONDS (20 by default) under libFuzzer; skipped without clang.
fuzz: deps
	scripts/run-fuzzers

format-check: deps
	git ls-files '*.h' '*.cc' | xargs clang-format --dry-run -Werror

# The manual pages must format without a single warning in both groff and mandoc.
man-check: deps
	@status=0; for page in $(MAN_PAGES); do \
	  messages=$$(groff -man -Tutf8 -ww -z "$$page" 2>&1 && mandoc -T lint "$$page" 2>&1) \
	    || messages="$$messages$${messages:+ }(exit status $$?)"; \
	  if [ -n "$$messages" ]; then echo "$$page:"; echo "$$messages"; status=1; fi; \
	done; \
	[ $$status -eq 0 ] && echo "man pages: no warnings"; exit $$status

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package quorvel_VERSION_ARCH.deb, here: a Release build with Debian's build flags
# (hardening, and paths left out of the binaries), packed by CPack (cmake/DebianPackage.cmake).
# Warnings stay warnings, as in make bench: g++ 12 gives false -Wrestrict warnings at -O3.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb: deps
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DQUORVEL_DEBIAN_PACKAGE=ON -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=OFF -DQUORVEL_WERROR=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/quorvel_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	rm -f quorvel_*.deb
	cp $(DEB_BUILD)/quorvel_*.deb .

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(DEB_BUILD)
