#!/usr/bin/env bash
# Fuzzes the FlatZinc parser with libFuzzer for the given number of seconds
# (default 20), starting from the test corpus. Needs clang-14 and its
# sanitizer runtimes (Debian clang-14, libclang-rt-14-dev). Any crash, leak
# or undefined behaviour fails the run and leaves the input in build-fuzz/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-20}
mkdir -p build-fuzz/corpus
clang++-14 -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined fzn/fuzz_parser.cpp fzn/parser.cpp \
  -o build-fuzz/fzn_fuzz_parser
cp tests/fzn/fuzz-seeds/*.fzn build-fuzz/corpus/ 2>/dev/null || true
cd build-fuzz
./fzn_fuzz_parser -max_total_time="$seconds" -max_len=4096 -timeout=5 \
  -artifact_prefix=./ corpus
