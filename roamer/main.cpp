// roamer: random-waypoint movement scenarios for wireless-network
// simulation, as an NS2 mobility script or a gnuplot path.
#include "program.h"
#include "random_waypoint.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    return scenario::runProgram<roamer::RandomWaypoint>(argc, argv, stdout, stderr);
}
