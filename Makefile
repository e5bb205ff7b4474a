# Front door. Every target first makes sure the build's packages are installed.
#   make run [ARGS="..."]   simulated boot of the built-in default board, with its report
#   make test               build and run every test
#   make fw                 the freestanding firmware object, its checks and size report
#   make sanitize           every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   make bench              the performance report: host cost of a boot, of waiting, firmware size
#   make fuzz               every fuzz target for FUZZ_SECONDS (default 60) each

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
ARGS ?=

.PHONY: all setup setup-test setup-fuzz configure build run test fw sanitize bench fuzz clean

all: build

# The runner's packages only; the test peers come with the targets that use them.
setup:
	@scripts/setup.sh run

setup-test:
	@scripts/setup.sh test

setup-fuzz:
	@scripts/setup.sh fuzz

# Configuring prints its progress to the build tree only; its warnings and errors still show.
build/default/build.ninja: | setup
	cmake --preset default >/dev/null

configure: setup build/default/build.ninja

# Configured again: a tree first configured by `make run` had no GoogleTest to build with.
build: setup-test
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

run: configure
	cmake --build --preset default -j $(JOBS) --target peisim
	build/default/peisim run $(ARGS)

test: build
	ctest --preset default -j $(JOBS)

fw: configure
	cmake --build --preset default -j $(JOBS) --target fw-report

build/sanitize/build.ninja: | setup
	cmake --preset sanitize >/dev/null

sanitize: setup-test build/sanitize/build.ninja
	cmake --build --preset sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --preset sanitize -j $(JOBS)

build/fuzz/build.ninja: | setup-fuzz
	cmake --preset fuzz >/dev/null

fuzz: setup-fuzz build/fuzz/build.ninja
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh build/fuzz

bench: configure
	cmake --build --preset default -j $(JOBS) --target peisim fw-report >/dev/null
	build/default/peisim bench --firmware-report build/default/fw-report.json $(ARGS)

clean:
	rm -rf build
