#!/usr/bin/env bash
# End-to-end replay benchmark: vtreplay against libvterm (vtermreplay) on the
# same termbench input, best of three runs each, with peak memory.
# usage: tools/termbench/bench_replay.sh BUILD_DIR [MEGABYTES]
set -euo pipefail
build=${1:?usage: bench_replay.sh BUILD_DIR [MEGABYTES]}
mb=${2:-50}
input=$(mktemp /tmp/replay-input.XXXXXX)
trap 'rm -f "$input"' EXIT
"$build/bin/termbench" --megabytes "$mb" --write "$input" > /dev/null

measure() {  # prints "seconds maxrss_kb" of the best of three runs
  local best_t="" best_m=""
  for _ in 1 2 3; do
    local out
    out=$( { /usr/bin/time -f '%e %M' "$@" > /dev/null; } 2>&1 | tail -1)
    local t=${out% *} m=${out#* }
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; fi
    if [ -z "$best_m" ] || [ "$m" -lt "$best_m" ]; then best_m=$m; fi
  done
  echo "$best_t $best_m"
}

read -r ours_t ours_m < <(measure "$build/bin/vtreplay" --emulation vt100 --rows 24 --columns 80 "$input")
read -r theirs_t theirs_m < <(measure "$build/bin/vtermreplay" "$input")
echo "input            ${mb} MB"
echo "vtreplay         ${ours_t} s  peak ${ours_m} KB"
echo "libvterm replay  ${theirs_t} s  peak ${theirs_m} KB"
awk "BEGIN{printf \"ours / libvterm  %.2fx as fast, %.2f of its memory\\n\", $theirs_t / $ours_t, $ours_m / $theirs_m}"
