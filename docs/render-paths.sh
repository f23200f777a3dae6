#!/usr/bin/env bash
# Draws one node's random-waypoint path (roamer) and one node's
# random-direction path (zigwalk) with gnuplot, from the programs' own
# mode 'G' output, as docs/roamer-path.png and docs/zigwalk-path.png.
#
#   bash docs/render-paths.sh [DIRECTORY WITH roamer AND zigwalk]
#
# The directory defaults to build/bin. Both programs seed from the clock,
# so every run draws new paths.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
args=(1 1000 1000 900 10 5 20 10 G)

for program in roamer zigwalk; do
  "$bin/$program" "${args[@]}" |
    gnuplot -e "set terminal pngcairo size 480,360;
                set output 'docs/$program-path.png';
                set title '$program ${args[*]}';
                set size ratio -1;
                set xrange [0:1000]; set yrange [0:1000]" -
done
