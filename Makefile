# The two set-up commands of the README: `make run` and `make test`.
# Everything else is CMake's job.
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
TEST_DIR := build/test
THREADS_DIR := build/threads
RUN_DIR := build/release
TOOLS_DIR := build/tools
PREFIX ?= $(HOME)/.local

.PHONY: deps test run install view-assets model-data ripscript-reference

deps:
	bash scripts/install-deps

# Sanitizer build with warnings as errors; a brief run of the file-reader
# fuzzers (with clang); tests without a display, then the display tests, each
# on a virtual X server of its own; then a ThreadSanitizer build of the test
# executables that run several threads, and the tests labelled "threads" in
# it (a race fails the test).
# The sanitizer, fuzz and ThreadSanitizer builds keep line tables only (-g1):
# their reports still name file and line, inlined functions included (which
# the ThreadSanitizer suppressions match), and the compiler and linker do a
# fifth less work.
# The sanitizer build compiles the libraries at -O1 and the test files
# without optimisation: the engine's rips, most of the test time, run more
# than twice as fast, and the test files compile a sixth faster than at -O1.
# A fresh build folder starts from the committed test times, so that CTest
# starts the longest tests first instead of finding them at the end; later
# runs use the times CTest records there itself.
LINE_TABLES := -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
test: deps
	cmake -S . -B $(TEST_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug \
	  -DSONABELLE_SANITIZE=ON -DSONABELLE_WERROR=ON -DSONABELLE_OPTIMIZED_LIBRARIES=ON $(LINE_TABLES)
	cmake --build $(TEST_DIR) -j $(JOBS)
	JOBS=$(JOBS) bash scripts/run-fuzzers
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) -LE display
	cd $(TEST_DIR) && if ctest -N -L display | grep -q 'Total Tests: [1-9]'; then \
	  ctest --output-on-failure -j $(JOBS) -L display; fi
	cmake -S . -B $(THREADS_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Debug \
	  -DSONABELLE_THREAD_SANITIZE=ON -DSONABELLE_WERROR=ON $(LINE_TABLES)
	cmake --build $(THREADS_DIR) -j $(JOBS) --target threads_tests
	cd $(THREADS_DIR) && ctest --output-on-failure -j $(JOBS) -L threads

run: deps
	cmake -S . -B $(RUN_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DSONABELLE_TESTS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS)
	exec $(RUN_DIR)/bin/sonabelle

# The programs, their resources, the launcher, the file types and the icon
# under $(PREFIX) (by default the user's ~/.local); then the desktop's caches
# are refreshed, where their tools are installed.
install: deps
	cmake -S . -B $(RUN_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DSONABELLE_TESTS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS)
	cmake --install $(RUN_DIR) --prefix "$(PREFIX)"
	if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$(PREFIX)/share/applications"; fi
	if command -v update-mime-database >/dev/null; then update-mime-database "$(PREFIX)/share/mime"; fi
	if command -v gtk-update-icon-cache >/dev/null; then \
	  gtk-update-icon-cache -q -t -f "$(PREFIX)/share/icons/hicolor"; fi

# The view's images, cursors and icon font, drawn again into resources/ and
# checked (the files are committed; the tests only read them). The font
# script needs fontTools, which only this target installs.
view-assets: deps
	bash scripts/install-deps python3-fonttools
	cmake -S . -B $(TOOLS_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DSONABELLE_TESTS=OFF
	cmake --build $(TOOLS_DIR) -j $(JOBS) --target view_assets check_view_assets
	$(TOOLS_DIR)/tools/view-assets/view_assets --resources resources \
	  --font-script tools/view-assets/make_icon_font.py --python /usr/bin/python3
	$(TOOLS_DIR)/tools/view-assets/check_view_assets resources

# The shipped instrument model data, trained again into resources/idat from
# notes rendered with the General-MIDI soundfont FluidR3_GM, which only this
# target installs; tools/instrument-data/made-from.txt records what made it.
model-data: deps
	JOBS=$(JOBS) bash tools/instrument-data/make-model-data $(TOOLS_DIR)

# The scripting API's reference table and object tree, written again into
# resources/ from the module's docstrings and tools/ripscript-reference/remarks.txt
# (the files are committed; a tools test checks them against a fresh run).
ripscript-reference: deps
	cmake -S . -B $(TOOLS_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DSONABELLE_TESTS=OFF
	cmake --build $(TOOLS_DIR) -j $(JOBS) --target ripscript_reference
	$(TOOLS_DIR)/tools/ripscript-reference/ripscript_reference --out resources
