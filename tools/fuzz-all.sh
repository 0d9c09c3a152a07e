#!/usr/bin/env bash
# Fuzzes every target for a while, starting from its seed corpus.
set -u
build=$1; seconds=$2
for f in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f"); name=${name#fuzz_}
  corpus=tests/fuzz/corpus/$name
  work=$build/fuzz-work/$name; mkdir -p "$work"
  echo "== fuzzing $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -artifact_prefix="$work/" "$work" "$corpus" || { echo "finding kept in $work"; exit 1; }
done
