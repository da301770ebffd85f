#!/usr/bin/env bash
# Every set of kernels this machine runs (the programs take the set
# QUILT_KERNELS names: common/kernels.h), and the build that holds the plain
# set alone (QUILT_NO_SIMD), as a processor with no kernels of its own
# builds it. The unit tests of the kernels (Kernels/*) run over every set by
# name in the suite of tools/run_tests.sh already; here, with each set, run
# the tests that reach the kernels through the run's own choice: the
# end-to-end rows that split and join images and plane texts, and the unit
# tests that read and write planes through kernels(). The rows that reach no
# kernel (console texts, prompts and terminals, file names and modes, the
# replacement of outputs, the child runner, texts and tables) run with the
# best set in the other steps.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/run_tests.sh --build-only >/dev/null
build=build

# Test suites by name, after the instantiation's prefix where they have one.
no_kernel_e2e='Banner|ChildProcess|ConsoleEncoding|ConsoleInput|WindowsConsole|WindowsNames|FileModes|FileNames|QuiltpartPrompt|Terminal|ReplacedOutputs|Readme|DocumentedTexts|DocumentedText'
no_kernel_unit='BitmapSource|EveryLayout|ShortSources|UnusableTemporaryFolder|BuildBitmapHeader|CheckBitmapHeader|CommitMemory|ConsoleText|LocaleCharset|CellOf|QuoteForNotice|SpreadsheetColumn|RowCounter|RowGeometry|WideText|KernelSetNames|KernelSets|KernelChoiceFromEnvironment|InputFileReadForward|OutputFileWithWriter|ParsePlaneSize'
reach_no_kernel="^([A-Za-z]+/)?(${no_kernel_e2e}|${no_kernel_unit})\\."

# The sets that run here, best first: those the unit tests run the kernels'
# tests over.
sets=$("$build/tests/unit/unit_tests" --gtest_list_tests --gtest_filter='Kernels/KernelEntries.PixelWeave/*' |
  sed -n 's|^  PixelWeave/\([a-z0-9]*\).*|\1|p')
[ -n "$sets" ] || { echo "no set of kernels listed" >&2; exit 1; }
for set in $sets; do
  echo "=== the tests that reach the kernels, with the $set kernels"
  QUILT_KERNELS=$set ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -E "^Kernels/|${reach_no_kernel}"
done

# The plain set alone: its programs and unit tests built so (every unit
# test: the kernels' own tests have the plain set alone to run over), and
# the end-to-end rows of build/ run against its programs.
echo "=== the plain set alone (QUILT_NO_SIMD)"
no_simd=build-no-simd
cmake -S . -B "$no_simd" -DCMAKE_BUILD_TYPE=Release -DQUILT_NO_SIMD=ON
cmake --build "$no_simd" -j "$(nproc)" --target quiltjoin quiltpart unit_tests
ctest --test-dir "$no_simd" --output-on-failure -j "$(nproc)" -L unit
QUILT_JOIN=$PWD/$no_simd/quiltjoin/quiltjoin QUILT_PART=$PWD/$no_simd/quiltpart/quiltpart \
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L e2e -E "$reach_no_kernel"
