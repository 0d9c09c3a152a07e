#!/usr/bin/env bash
# Fuzzes every target for a while, starting from its seed corpus. A finding
# does not stop the run: every target gets its time, and the findings are
# listed at the end (the status is 1 when there are any).
set -u
build=$1; seconds=$2
found=()
for f in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  case $f in *_replay) continue ;; esac
  name=$(basename "$f"); name=${name#fuzz_}
  corpus=tests/fuzz/corpus/$name
  work=$build/fuzz-work/$name; mkdir -p "$work"
  echo "== fuzzing $name for ${seconds}s"
  if ! "$f" -max_total_time="$seconds" -artifact_prefix="$work/" "$work" "$corpus"; then
    found+=("$name: $(ls -t "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null | head -1)")
  fi
done
if [ ${#found[@]} -gt 0 ]; then
  echo "== findings"
  printf '  %s\n' "${found[@]}"
  exit 1
fi
echo "== no findings"
