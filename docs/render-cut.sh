#!/usr/bin/env bash
# Draws what mobstat --cut does to the speed curve of a random-waypoint
# scenario (roamer, speeds 1 to 19, no pauses): the mean speed of the
# whole run and of the run cut at 500 seconds, each from mobstat's own
# series, as docs/roamer-cut.png.
#
#   bash docs/render-cut.sh [DIRECTORY WITH roamer AND mobstat]
#
# The directory defaults to build/bin. roamer seeds from the clock, so
# every run draws a new scenario (the curves hardly change).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
args=(10000 1000 1000 1500 10 9 0 0 N)
cut=500
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/roamer" "${args[@]}" > "$work/trace.tcl"
"$bin/mobstat" --cut "$cut" "$work/trace.tcl" > "$work/cut.tcl"
"$bin/mobstat" --no-links --series 10 "$work/trace.tcl" > "$work/whole.csv"
"$bin/mobstat" --no-links --series 10 "$work/cut.tcl" > "$work/cut.csv"
gnuplot -e "set terminal pngcairo size 640,360;
            set output 'docs/roamer-cut.png';
            set title 'mobstat --series 10: roamer ${args[*]}';
            set datafile separator ',';
            set xlabel 'time of the trace (s)'; set ylabel 'mean speed';
            set yrange [0:*]; set key bottom right;
            plot '$work/whole.csv' every ::1 using 1:2 with lines title 'the whole run',
                 '$work/cut.csv' every ::1 using 1:2 with lines title 'cut at $cut s (mobstat --cut $cut)'"
