#!/usr/bin/env bash
# Draws the mean speed over time of a random-waypoint scenario whose
# speeds start at 0 (roamer, speeds 0 to 20, no pauses), from mobstat's
# own gnuplot series, as docs/roamer-speed.png.
#
#   bash docs/render-speed.sh [DIRECTORY WITH roamer AND mobstat]
#
# The directory defaults to build/bin. roamer seeds from the clock, so
# every run draws a new scenario (the curve hardly changes).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
args=(2000 1000 1000 900 10 10 0 0 N)
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT

"$bin/roamer" "${args[@]}" > "$trace"
"$bin/mobstat" --no-links --series 10 --gnuplot "$trace" |
  gnuplot -e "set terminal pngcairo size 640,360;
              set output 'docs/roamer-speed.png';
              set title 'mobstat --series 10 --gnuplot: roamer ${args[*]}'" -
