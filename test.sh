#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: once
# as a normal build with warnings as errors, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, once under ThreadSanitizer (all but the
# window: the converter runs on two threads), and once cross-built for
# Windows under wine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --tests

export QT_QPA_PLATFORM=offscreen

scripts/build.sh build -DREELMATE_WERROR=ON
(cd build && ctest --output-on-failure --parallel "$(nproc)")

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/build.sh build-sanitize -DREELMATE_WERROR=ON -DREELMATE_SANITIZE=ON
(cd build-sanitize && ctest --output-on-failure --parallel "$(nproc)")

unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

export TSAN_OPTIONS=halt_on_error=1
scripts/build.sh build-tsan -DREELMATE_WERROR=ON -DREELMATE_THREAD_SANITIZER=ON -DREELMATE_WINDOW=OFF
(cd build-tsan && ctest --output-on-failure --parallel "$(nproc)")

unset TSAN_OPTIONS QT_QPA_PLATFORM
scripts/test-windows.sh
