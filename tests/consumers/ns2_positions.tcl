# Loads an NS2 mobility trace into a minimal ns-2 wireless simulation and
# prints where every node is at the probe times.
#
#   ns ns2_positions.tcl TRACE NODES MAXX MAXY "T1 T2 ..." [god]
#
# Output: one line "position TIME NODE X Y" per node and probe time.
# With "god", the god object (which the trace may load with hop counts
# through $god_) also dumps its table of hop counts at every probe time,
# "Dump min_hops" and one row per node. ns-2 writes the dumps to standard
# output through buffers of its own, which would cut lines of the same
# stream apart, so the position lines then go to standard error.
#
# The topography is the arena rounded up to whole units plus one: ns-2
# truncates its size to integers and rejects a setdest point on or beyond
# its border, and a random-waypoint destination may lie exactly on the
# arena's upper edges.

if {$argc != 5 && !($argc == 6 && [lindex $argv 5] == "god")} {
    puts stderr "usage: ns ns2_positions.tcl TRACE NODES MAXX MAXY \"T1 T2 ...\" \[god\]"
    exit 2
}
set traceFile [lindex $argv 0]
set numNodes [lindex $argv 1]
set maxX [lindex $argv 2]
set maxY [lindex $argv 3]
set probeTimes [lindex $argv 4]
set dumpGod [expr {$argc == 6}]

set ns_ [new Simulator]
set nullTrace [open /dev/null w]
$ns_ trace-all $nullTrace

set topo [new Topography]
$topo load_flatgrid [expr {int(ceil($maxX)) + 1}] [expr {int(ceil($maxY)) + 1}]
set god_ [create-god $numNodes]

$ns_ node-config -adhocRouting DumbAgent \
    -llType LL \
    -macType Mac/802_11 \
    -ifqType Queue/DropTail/PriQueue \
    -ifqLen 50 \
    -antType Antenna/OmniAntenna \
    -propType Propagation/TwoRayGround \
    -phyType Phy/WirelessPhy \
    -channel [new Channel/WirelessChannel] \
    -topoInstance $topo \
    -agentTrace OFF -routerTrace OFF -macTrace OFF -movementTrace OFF

for {set i 0} {$i < $numNodes} {incr i} {
    set node_($i) [$ns_ node]
    $node_($i) random-motion 0
}

source $traceFile

set probeOut [expr {$dumpGod ? "stderr" : "stdout"}]

proc probe {t} {
    global node_ numNodes god_ dumpGod probeOut
    for {set i 0} {$i < $numNodes} {incr i} {
        $node_($i) log-movement
        puts $probeOut [format "position %.9f %d %.12f %.12f" $t $i [$node_($i) set X_] [$node_($i) set Y_]]
    }
    if {$dumpGod} {
        $god_ dump
    }
}

set last 0.0
foreach t $probeTimes {
    $ns_ at $t "probe $t"
    if {$t > $last} { set last $t }
}
$ns_ at [expr {$last + 1.0}] "$ns_ halt"
$ns_ run
