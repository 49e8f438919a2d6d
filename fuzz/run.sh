#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a while.
#   fuzz/run.sh [seconds-per-target] [target ...]
# Seeds come from the test data, fuzz/seeds and the project-file corpus (each
# in the text, XML and binary forms where it has them); findings land in
# fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_read fuzz_roundtrip fuzz_text_positions)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
bin=build/fuzz/fuzz
seeds=build/fuzz/seeds
if [ ! -d "$seeds" ]; then
  mkdir -p "$seeds"
  for f in tests/data/corpus/*.pbxproj tests/data/*.xml fuzz/seeds/* fuzz/regressions/*; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    # Small files whole; of the large ones only their first 8 KB.
    head -c 8192 "$f" > "$seeds/$name.head"
    [ "$(stat -c %s "$f")" -le 65536 ] && cp "$f" "$seeds/$name"
    "$bin/plist_convert" "$f" 2>/dev/null | head -c 16384 > "$seeds/$name.xml" || true
    # The binary form, when it fits within the fuzzers' length limit.
    if "$bin/plist_to_binary" "$f" "$seeds/$name.bplist" >/dev/null 2>&1 &&
      [ "$(stat -c %s "$seeds/$name.bplist")" -gt 16384 ]; then
      rm "$seeds/$name.bplist"
    fi
  done
  [ -d tests/data/binary ] && cp tests/data/binary/* "$seeds/" 2>/dev/null || true
fi
status=0
for t in "${targets[@]}"; do
  mkdir -p "fuzz/findings/$t" "build/fuzz/corpus/$t"
  echo "=== $t for ${seconds}s"
  "$bin/$t" "build/fuzz/corpus/$t" "$seeds" -dict=fuzz/plist.dict -max_total_time="$seconds" \
    -max_len=16384 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="fuzz/findings/$t/" 2>&1 | grep -E "^#|stat::|ERROR|SUMMARY|Done" | tail -12 || status=1
  if ls "fuzz/findings/$t"/* >/dev/null 2>&1; then
    echo "findings in fuzz/findings/$t:"; ls "fuzz/findings/$t"; status=1
  fi
done
exit $status
