// zigwalk: random-direction movement scenarios for wireless-network
// simulation, as an NS2 mobility script or a gnuplot path.
#include "program.h"
#include "random_direction.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    zigwalk::initAngles();
    return scenario::runProgram<zigwalk::RandomDirection>(argc, argv, stdout, stderr);
}
