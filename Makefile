# The two commands a newcomer runs: `make run` and `make test`. CI runs `.ci/run`: `make test`, then
# `make check` (the sanitizer build, every test under it, then each fuzz target for a bounded time).
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
ifdef CI
CMAKE_FLAGS += -DZELMO_WERROR=ON
endif
# Seconds each fuzz target runs in `make check` (`make fuzz FUZZ_SECONDS=3600` for a long session).
FUZZ_SECONDS ?= 120
# The targets `make check` runs (tests/fuzz/README.md says what each one checks).
FUZZ_TARGETS ?= script_parser component_dispatch cad_object_model step_import

# Leaks are checked, except Open CASCADE's once-per-process state (tests/sanitizers/lsan.supp, whose
# entries need the full stacks of the slow unwinder: Open CASCADE has no frame pointers). A segfault
# must show its own stack: Open CASCADE's signal handler would turn it into an exception.
SANITIZER_ENV = \
  ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:allow_user_segv_handler=0:check_initialization_order=1:strict_init_order=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

.PHONY: all deps configure build test run bench check asan-build fuzz install clean corpus deps-windows windows test-windows

all: build

deps:
	@scripts/install-deps

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: build
	@scripts/run-pocket $(BUILD_DIR)

# The adaptive-clearing ladder stops at this many moves: the larger programs take long today.
ADAPTIVE_MAX_MOVES ?= 10000
# The long programs, tiled and untiled: several minutes (the 10,000-move pocket untiled is most of it),
# then adaptive clearing through zelmo gcode beside a straight zigzag of as many moves.
bench: build
	$(BUILD_DIR)/bin/zelmo_bench_pocket
	$(BUILD_DIR)/bin/zelmo_bench_adaptive --max-moves=$(ADAPTIVE_MAX_MOVES)

# Every program of the corpus (tests/corpus) with flat, bull and ball tools against a height map, a
# few at a time, each run cut at CORPUS_TIME_LIMIT seconds: the table goes to $(BUILD_DIR)/corpus.md.
CORPUS_JOBS ?= 4
CORPUS_TIME_LIMIT ?= 300
corpus: build
	/usr/bin/python3 tests/corpus/run_corpus.py $(BUILD_DIR) --jobs $(CORPUS_JOBS) --time-limit $(CORPUS_TIME_LIMIT)

# The sanitizer build: clang, AddressSanitizer and UndefinedBehaviorSanitizer on all of our code and
# the tests, and the libFuzzer targets.
$(ASAN_DIR)/CMakeCache.txt: | deps
	CC=clang CXX=clang++ cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZELMO_SANITIZE=ON -DZELMO_BUILD_FUZZ=ON -DZELMO_BUILD_BENCH=OFF $(if $(CI),-DZELMO_WERROR=ON)

asan-build: deps $(ASAN_DIR)/CMakeCache.txt
	$(SANITIZER_ENV) cmake --build $(ASAN_DIR) -j $(JOBS)

# The sanitizer run leaves out the long whole-program checks (the interpreter's sample programs, the
# 10,000-move viewer page, and the programs that turn a bar under the tool in steps and cut arcs in
# the vertical planes as chords, each hundreds of Open CASCADE Booleans): `make test` runs them, and
# under the sanitizers they take longer than the rest of the suite together; the translator's own
# tests take the same code paths there; and the kernel's cut of a tile of 115 faces (minutes there),
# whose retries the bull-nose case beside it runs. It leaves out the browser test too: the browser is not ours,
# and the page's writer is checked under the sanitizers by the page tests.
ASAN_SKIP ?= ^(SamplePrograms\.|HtmlOutput\.PageOfTenThousandMoves|GcodeCases\.AMoveTurningAIsCutInSteps|GcodeCases\.ArcsInTheXzAndYzPlanes|WrongButValidTest\.AChordMeetingTheOneBefore|viewer_browser_test$$)

check: asan-build
	cd $(ASAN_DIR) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -E '$(ASAN_SKIP)'
	$(SANITIZER_ENV) scripts/run-fuzzers $(ASAN_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

fuzz: asan-build
	$(SANITIZER_ENV) scripts/run-fuzzers $(ASAN_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Installs zelmo and libzelmo.so under PREFIX (bin/ and lib/); the installed command finds its library.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Windows build: zelmo.dll (mingw-w64) and the CAD server (Winelib) from the same sources, into
# dist/windows/ with the VBScript examples; `make test-windows` runs them under Wine (tests/windows).
WINDOWS_DIR ?= build-windows
deps-windows:
	@scripts/install-deps windows

$(WINDOWS_DIR)/CMakeCache.txt: | deps-windows
	cmake -S . -B $(WINDOWS_DIR) $(CMAKE_FLAGS) -DZELMO_WINDOWS=ON -DZELMO_BUILD_TESTS=OFF -DZELMO_BUILD_BENCH=OFF -DZELMO_BUILD_PYTHON=OFF

windows: deps-windows $(WINDOWS_DIR)/CMakeCache.txt
	cmake --build $(WINDOWS_DIR) -j $(JOBS) --target zelmo_windows

test-windows: windows
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	ctest --test-dir $(WINDOWS_DIR)/windows --output-on-failure -L windows

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(WINDOWS_DIR) out dist
