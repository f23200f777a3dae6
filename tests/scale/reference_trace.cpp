/*
 * Replays a run one event at a time and collects the whole trace text in memory. The arguments are
 * parsed and echoed, nodes get a start state, and then the event loop switches one node between
 * pausing and moving, prints the line, advances that node's next time and scans for the next node.
 * Every random number passes through one Source, so the order of the draws is part of the result:
 * an added, dropped or swapped draw shifts all that follow. The arena limits must be stored in the
 * zigwalk namespace before its geometry is used.
 */
#include "reference_trace.h"

#include "random_direction.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace reference {

namespace {

// Keeps a reference, so the Draws must outlive it; the script position is its own, so each run
// starts at the first value.
struct Source {
    const Draws& draws;
    std::size_t next = 0;

    int raw()
    {
        if (draws.script.empty())
            return std::rand();
        const long value = draws.script[next];
        next = (next + 1) % draws.script.size();
        return static_cast<int>(value);
    }
    // Both ends are reachable: a raw value of 0 gives 0.0 and 2147483647 gives exactly 1.0.
    double unit() { return raw() / 2147483647.0; }
};

} // namespace

Trace referenceTrace(Program program, const std::vector<std::string>& args, const Draws& draws,
                     long maxEvents)
{
    const bool zig = program == Program::zigwalk;
    Trace result;
    char* text = nullptr;
    std::size_t length = 0;
    // The stream sets text and length when it is flushed or closed, and the buffer must be freed
    // here.
    std::FILE* f = open_memstream(&text, &length);

    const int numNodes = std::atoi(args[0].c_str());
    // The random-direction geometry is the program's own; what is restated
    // here is the scan, the draws and the line formats.
    struct {
        double maxX, maxY;
    } arena{std::atof(args[1].c_str()), std::atof(args[2].c_str())};
    zigwalk::initAngles();
    zigwalk::maxX = arena.maxX;
    zigwalk::maxY = arena.maxY;
    const double endTime = std::atof(args[3].c_str());
    const double speedMean = std::atof(args[4].c_str());
    const double speedDelta = std::atof(args[5].c_str());
    const double pauseMean = std::atof(args[6].c_str());
    const double pauseDelta = std::atof(args[7].c_str());
    // A character other than 'N' or 'G' mixes the formats: gnuplot opening, centre start and "e"
    // trailer, but setdest lines for moves.
    const char output = args[8][0];

    std::fprintf(f, "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
    if (zig) {
        std::fprintf(f, "#\tnumNodes      = %6d\n", numNodes);
        std::fprintf(f, "#\tmaxX          = %9.2f\n", arena.maxX);
        std::fprintf(f, "#\tmaxY          = %9.2f\n", arena.maxY);
        std::fprintf(f, "#\tendTime       = %9.2f\n", endTime);
        std::fprintf(f, "#\tspeedMean     = %9.2f\n", speedMean);
        std::fprintf(f, "#\tspeedDelta    = %9.2f\n", speedDelta);
        std::fprintf(f, "#\tpauseMean     = %9.2f\n", pauseMean);
        std::fprintf(f, "#\tpauseDelta    = %9.2f\n", pauseDelta);
        std::fprintf(f, "#\toutput        = %6c\n", output);
    } else {
        std::fprintf(f, "#\tnumNodes   = %6d\n", numNodes);
        std::fprintf(f, "#\tmaxX       = %9.2f\n", arena.maxX);
        std::fprintf(f, "#\tmaxY       = %9.2f\n", arena.maxY);
        std::fprintf(f, "#\tendTime    = %9.2f\n", endTime);
        std::fprintf(f, "#\tspeedMean  = %9.2f\n", speedMean);
        std::fprintf(f, "#\tspeedDelta = %9.2f\n", speedDelta);
        std::fprintf(f, "#\tpauseMean  = %9.2f\n", pauseMean);
        std::fprintf(f, "#\tpauseDelta = %9.2f\n", pauseDelta);
        std::fprintf(f, "#\toutput     = %6c\n", output);
    }
    std::fprintf(f, "#~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n\n");
    if (output == 'N')
        std::fprintf(f, "# output format is NS2\n");
    else
        std::fprintf(f, "# output format is gnuplot\nplot '-' notitle with linespoints\n");

    if (draws.script.empty())
        std::srand(draws.seed);
    Source draw{draws};

    std::vector<int> moving(static_cast<std::size_t>(numNodes));
    std::vector<double> nextTime(moving.size());
    std::vector<double> posX(moving.size());
    std::vector<double> posY(moving.size());

    if (output == 'N' || !zig)
        std::fprintf(f, "#\tInitial positions:\n");
    for (int i = 0; i < numNodes; ++i) {
        // Draw order per node is flag, x, y. A raw value of 1073741823 or more sets the flag,
        // which makes the node's first event a pause unless pauses are off.
        moving[i] = draw.raw() > 1073741822 ? 1 : 0;
        posX[i] = draw.unit() * arena.maxX;
        posY[i] = draw.unit() * arena.maxY;
        if (zig)
            zigwalk::clampToArena(posX[i], posY[i]);
        if (output == 'N') {
            std::fprintf(f, "$node_(%d) set X_ %.12f\n", i, posX[i]);
            std::fprintf(f, "$node_(%d) set Y_ %.12f\n", i, posY[i]);
            std::fprintf(f, "$node_(%d) set Z_ %.12f\n", i, 0.0);
        } else {
            // The drawn position is dropped for the centre, yet its two draws are still used up,
            // so later draws match those of mode N.
            posX[i] = arena.maxX / 2;
            posY[i] = arena.maxY / 2;
            std::fprintf(f, "%.12f %.12f\n", posX[i], posY[i]);
        }
        nextTime[i] = 0;
    }
    if (output == 'N')
        std::fprintf(f, "\n\n#\tMovements:\n");

    // A unit draw times span plus base covers mean - delta to mean + delta: mean 10 and delta 2
    // give base 8 and span 4, so 0.5 yields 10.
    const double speedBase = speedMean - speedDelta;
    const double speedSpan = 2 * speedDelta;
    const double pauseBase = pauseMean - pauseDelta;
    const double pauseSpan = 2 * pauseDelta;
    // With this set the pause branch is skipped entirely, so a pause costs no draw and writes no
    // line.
    const bool noPause = zig && pauseMean == 0 && pauseDelta == 0;

    int g = 0;
    // Lets the first test pass, so node 0 has the first event without a scan, under either tie
    // rule and even when endTime is negative.
    double current = endTime;
    long events = 0;
    result.complete = true;
    for (;;) {
        // The scan accepts times below endTime + 1, so this test still has to stop the run: with
        // endTime 100, a next time of 100.5 is taken and ends it here. The negated form also stops
        // on an undefined endTime.
        if (!(endTime >= current))
            break;
        // Counted before the event runs, so exactly maxEvents events are written; the trailer
        // follows even then.
        if (++events > maxEvents) {
            result.complete = false;
            break;
        }
        if (moving[g] != 0 && !noPause) {
            moving[g] = 0;
            if (output == 'N')
                std::fprintf(f, "$ns_ at %.12f \"$node_(%d) setdest %.12f %.12f %.12f\"\n",
                             nextTime[g], g, posX[g], posY[g], 0.0);
            nextTime[g] = nextTime[g] + (draw.unit() * pauseSpan + pauseBase);
        } else {
            moving[g] = 1;
            double travel = 0;
            // Speed is drawn before the angle or the target.
            const double speed = draw.unit() * speedSpan + speedBase;
            double x;
            double y;
            if (zig) {
                const double angle = draw.unit() * zigwalk::twoPi;
                x = posX[g];
                y = posY[g];
                travel = zigwalk::calcNewPosition(posX[g], posY[g], speed, angle, x, y);
                if (travel == HUGE_VAL) {
                    // Never reaches an edge (speed 0, or so small that the
                    // time to the edge overflows): stays where it is.
                    x = posX[g];
                    y = posY[g];
                }
                zigwalk::clampToArena(x, y);
            } else {
                x = draw.unit() * arena.maxX;
                y = draw.unit() * arena.maxY;
            }
            if (output == 'G')
                std::fprintf(f, "%.12f %.12f # node %d at %.10f speed=%.10f\n", x, y, g,
                             nextTime[g], speed);
            else if (zig)
                std::fprintf(f, "$ns_ at %.10f \"$node_(%d) setdest %.10f %.10f %.10f\"\n",
                             nextTime[g], g, x, y, speed);
            else
                std::fprintf(f, "$ns_ at %.12f \"$node_(%d) setdest %.12f %.12f %.12f\"\n",
                             nextTime[g], g, x, y, speed);
            if (!zig) {
                // Squares that overflow or vanish give way to hypot, as in
                // the program; otherwise the plain formula.
                const double squares =
                    (x - posX[g]) * (x - posX[g]) + (y - posY[g]) * (y - posY[g]);
                // A node that stays put has squares 0 and goes through hypot, which gives 0; a
                // difference of 1e200 would square to infinity, while hypot returns 1e200.
                const double distance = std::isnormal(squares) ? std::sqrt(squares)
                                                               : std::hypot(x - posX[g], y - posY[g]);
                travel = distance / speed;
            }
            posX[g] = x;
            posY[g] = y;
            nextTime[g] = nextTime[g] + travel;
        }
        // The scan for the earliest next time.
        current = endTime + 1;
        bool taken = false;
        for (int i = 0; i < numNodes; ++i) {
            // Ties go to the lowest node for zigwalk and to the highest otherwise: times 3, 1, 1
            // select node 1 or node 2. An undefined time compares false, so its node is not taken
            // again.
            if (zig ? current > nextTime[i] : current >= nextTime[i]) {
                g = i;
                current = nextTime[i];
                taken = true;
            }
        }
        // Where endTime + 1 == endTime (2^53 and beyond, -infinity) a scan
        // that takes nothing ends the run as well.
        if (!taken)
            break;
    }
    if (output == 'N')
        std::fprintf(f, "\n\n\n");
    else
        std::fprintf(f, "e\n\n");
    // Closing must precede the use of text and length.
    std::fclose(f);
    // The explicit length keeps a NUL byte that an empty mode argument puts into the echo.
    result.out.assign(text, length);
    std::free(text);
    return result;
}

} // namespace reference
