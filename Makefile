# A thin layer over CMake for newcomers. `make deps` installs the missing
# Debian packages; every other target configures build/ when needed.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
DEBIAN_PACKAGES := g++ cmake make libgsl-dev libscythestat-dev googletest libgtest-dev libbenchmark-dev valgrind \
  clang libclang-rt-dev time libicu-dev libstemmer-dev clang-format librandom123-dev
# kelvo-report writes its summary with nlohmann-json; its tests decode PNG and read CSV.
DEBIAN_PACKAGES += nlohmann-json3-dev libpng-dev libcsv-dev
# Needed only to run the tests (kelvo-report's page is opened in headless
# Chromium): installed by `make test`, not by `make demo`.
TEST_PACKAGES := chromium
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps deps-test configure build demo test bench asan tsan lint clean fuzz valgrind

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

test: build deps-test
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

bench: deps configure
	cmake --build $(BUILD) -j$(JOBS) --target bench

asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=ON"

# The parallel tests (the fast sampler's) built with ThreadSanitizer (build-tsan/).
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-fsanitize=thread \
	  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
	cmake --build build-tsan -j$(JOBS) --target sampler_tests sampler_driver_tests kelvo
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j$(JOBS) -R 'FastKernel|FastSampler|FastThreads|Determinism.*fast_'

# Every fuzz target for FUZZ_SECONDS each, one after the other (build-fuzz/).
FUZZ_SECONDS ?= 60
fuzz: deps
	bash fuzz/run.sh $(FUZZ_SECONDS)

# The training and prediction runs under valgrind's leak check alone.
valgrind: build
	ctest --test-dir $(BUILD) --output-on-failure -L valgrind

lint: deps
	clang-format --dry-run --Werror $$(git ls-files '*.cc' '*.h')

clean:
	rm -rf $(BUILD) build-asan build-tsan out
