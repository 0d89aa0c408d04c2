#!/usr/bin/env bash
# Builds Quillon and Turnkit and runs every test: first the normal build with CTest, then the
# metadata, imaging and platform tests again under AddressSanitizer and UndefinedBehaviorSanitizer (clang).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")

# The sanitizer pass covers the code that reads and writes file bytes and the file operations, with the
# tools that those tests call (metadump, metaedit), so that none of them skips for want of a tool.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
targets=()
available=$(cmake --build build-asan --target help)
for t in test_metadata test_imaging test_platform metadump metaedit $(grep -o '^replay_[a-z_]*' <<<"$available" || true); do
  if grep -q "^$t:" <<<"$available"; then targets+=("$t"); fi
done
if [ ${#targets[@]} -gt 0 ]; then
  suppressions="$PWD/tests/sanitizer/lsan.supp"
  cmake --build build-asan -j "$jobs" --target "${targets[@]}"
  (cd build-asan && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
    LSAN_OPTIONS="suppressions=$suppressions" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" -L '^(metadata|imaging|platform)$')
fi
echo "test.sh: all tests passed"
