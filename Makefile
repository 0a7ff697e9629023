# A thin layer over CMake for newcomers. `make deps` installs the missing
# Debian packages; every other target configures build/ when needed.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# What building and running the programs need (`make demo`).
DEBIAN_PACKAGES := g++ cmake make libgsl-dev libscythestat-dev libicu-dev libstemmer-dev librandom123-dev \
  zlib1g-dev nlohmann-json3-dev libopenmpi-dev openmpi-bin
# What only the tests, benchmarks and checks need: GoogleTest and Benchmark,
# valgrind, clang for the fuzzers, clang-format, /usr/bin/time for
# bench/train.sh, libpng and libcsv to read kelvo-report's page and tables
# back, Chromium to open the page. Installed by `make test` and the check
# targets, not by `make demo`.
TEST_PACKAGES := googletest libgtest-dev libbenchmark-dev valgrind clang libclang-rt-dev clang-format time \
  libpng-dev libcsv-dev chromium
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps deps-test configure build suite demo test bench asan tsan lint clean fuzz valgrind

all: build

# $(call install_missing,PACKAGES)
define install_missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get install -y $$missing || { $(SUDO) apt-get update && $(SUDO) apt-get install -y $$missing; }; \
	fi
endef

deps:
	$(call install_missing,$(DEBIAN_PACKAGES))

deps-test:
	$(call install_missing,$(TEST_PACKAGES))

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
# CMAKE_FLAGS given from outside (the environment, as CI does, or the command
# line) reach a build directory configured before, too.
ifneq ($(origin CMAKE_FLAGS),file)
.PHONY: $(BUILD)/CMakeCache.txt
endif

configure: $(BUILD)/CMakeCache.txt

build: deps configure
	cmake --build $(BUILD) -j$(JOBS)

demo: build
	rm -rf out/r_debian-small
	$(BUILD)/kelvo -e -s examples/debian-small/settings.txt -t examples/debian-small/data \
	  -v examples/debian-small/vocab.txt -o out -n debian-small --seed 1

# The build with the suite, configured again once the test packages are
# there, so that a build directory made without them gains it.
suite: deps deps-test
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

test: suite
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

bench: deps deps-test
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target bench

# Built without MPI, so that CI also runs the suite of a one-process build.
asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=ON -DKELVO_MPI=OFF"

# The parallel tests (the fast sampler's, its weight step's and the result writers') built with ThreadSanitizer (build-tsan/).
tsan: deps deps-test
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
	cmake --build build-tsan -j$(JOBS) --target sampler_tests sampler_driver_tests kelvo files_tests model_tests
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -R 'ThreadTeam|FastKernel|FastSampler|FastThreads|Determinism.*fast_|ParallelWeightStep|LearnedSweepTarget.*fast|OrderedBlocks|SameBytesAtEveryThreadCount|CountMatrix'

# Every fuzz target for FUZZ_SECONDS each, one after the other (build-fuzz/).
FUZZ_SECONDS ?= 60
fuzz: deps deps-test
	bash fuzz/run.sh $(FUZZ_SECONDS)

# The training and prediction runs under valgrind's leak check alone.
valgrind: suite
	ctest --test-dir $(BUILD) --output-on-failure -L valgrind

lint: deps-test
	clang-format --dry-run --Werror $$(git ls-files '*.cc' '*.h')

clean:
	rm -rf $(BUILD) build-asan build-tsan out
