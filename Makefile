# The two set-up commands of the README: `make run` and `make test`.
# Everything else is CMake's job.
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
TEST_DIR := build/test
RUN_DIR := build/release

.PHONY: deps test run

deps:
	bash scripts/install-deps

# Sanitizer build with warnings as errors; a brief run of the file-reader
# fuzzers (with clang); tests without a display, then the display tests
# under a virtual X server.
test: deps
	cmake -S . -B $(TEST_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug \
	  -DSONABELLE_SANITIZE=ON -DSONABELLE_WERROR=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	bash scripts/run-fuzzers
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) -LE display
	cd $(TEST_DIR) && if ctest -N -L display | grep -q 'Total Tests: [1-9]'; then \
	  xvfb-run -a ctest --output-on-failure -j 2 -L display; fi

run: deps
	cmake -S . -B $(RUN_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DSONABELLE_TESTS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS)
	@if [ -x $(RUN_DIR)/src/shell/sonabelle ]; then exec $(RUN_DIR)/src/shell/sonabelle; \
	else echo "Sonabelle cannot start yet: the main program is not built in this version."; exit 1; fi
