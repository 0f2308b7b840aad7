# The README's two commands: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

.PHONY: all deps configure build test release bench run fuzz tsan install install-user clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD)/CMakeCache.txt ]; then cmake -S . -B $(BUILD) -G "$(GENERATOR)"; fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Most tests spend their time waiting on windows, frames and the programs they start rather than
# computing, so three run per core; the benchmarks, which compute throughout, take a core each.
TEST_JOBS ?= $(shell echo $$((3 * $(JOBS))))
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

# What packagers build: the Release type of the two programs, the plug-in and the standalone, in a build
# folder of its own (built, not tested: the tests run on the default type).
RELEASE_BUILD ?= build-release
RELEASE_TARGETS := quillora_v2_clap quillora_v2_standalone
release: deps
	@if [ ! -f $(RELEASE_BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(RELEASE_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release; fi
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target $(RELEASE_TARGETS)

# How CI's figures are taken: .ci/run timed on a clean clone of HEAD with an empty compiler cache,
# on the cores CI_CORES names (taskset; e.g. CI_CORES=0,1 for a 2-core machine), else on all of them;
# CI_BUSY=1 keeps two busy loops on those cores meanwhile.
.PHONY: ci-time
CI_CORES ?=
CI_BUSY ?=
ci-time:
	./scripts/ci-time.sh $(if $(CI_BUSY),--busy) $(CI_CORES)

bench: build
	@for b in $(BUILD)/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

# Every fuzz target as a libFuzzer program (clang, sanitizers) in a build folder of its own, each run
# for FUZZ_SECONDS, FUZZ_PARALLEL at a time; `make test` runs the same targets once over their seeds.
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
FUZZ_PARALLEL ?= 2
fuzz: deps
	./scripts/install-deps.sh fuzz
	FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_PARALLEL=$(FUZZ_PARALLEL) FUZZ_BUILD_JOBS=$(JOBS) \
	  ./scripts/fuzz.sh $(FUZZ_SECONDS)

# The shared-block stress test under ThreadSanitizer for TSAN_SECONDS, then the engine and core
# tests, in a build folder of its own (not part of `make test`). Only what they link is built.
TSAN_BUILD ?= build-tsan
TSAN_SECONDS ?= 4
tsan: deps
	@if [ ! -f $(TSAN_BUILD)/CMakeCache.txt ]; then \
	  cmake -S . -B $(TSAN_BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
	    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"; fi
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_engine_stress test_engine_restore_stress test_engine test_core \
	  test_framework_standalone
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" QLR_STRESS_SECONDS=$(TSAN_SECONDS) \
	  $(TSAN_BUILD)/tests/engine/stress/test_engine_stress
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" QLR_STRESS_SECONDS=$(TSAN_SECONDS) \
	  $(TSAN_BUILD)/tests/engine/stress/test_engine_restore_stress
	TSAN_OPTIONS="halt_on_error=1" $(TSAN_BUILD)/tests/engine/test_engine
	TSAN_OPTIONS="halt_on_error=1" $(TSAN_BUILD)/tests/core/test_core
	TSAN_OPTIONS="halt_on_error=1" $(TSAN_BUILD)/tests/framework/standalone/test_framework_standalone

# What is installed is the Release build of the deliverables (`make release`), stripped of symbols and
# debug data.
# Installs the plug-in where Linux hosts look, $(DESTDIR)$(PREFIX)/lib/clap, and the standalone in
# $(DESTDIR)$(PREFIX)/bin (PREFIX defaults to /usr).
PREFIX ?= /usr
install: release
	DESTDIR=$(DESTDIR) cmake --install $(RELEASE_BUILD) --prefix $(PREFIX) --strip

# Installs the plug-in for the current user only: ~/.clap
install-user: release
	mkdir -p $(HOME)/.clap
	install -m 0755 -s $(RELEASE_BUILD)/src/app/clap/quillora_v2.clap $(HOME)/.clap/

run: build
	./scripts/run-standalone.sh $(BUILD)

clean:
	rm -rf $(BUILD)
