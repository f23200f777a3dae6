#include "movement_account.h"

#include "node_paths.h"
#include "trace_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mobstat {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double undefined = std::numeric_limits<double>::quiet_NaN();

// The time of [a, b] inside [lo, hi].
double overlap(double a, double b, double lo, double hi)
{
    const double d = std::min(b, hi) - std::max(a, lo);
    return d > 0 ? d : 0.0;
}

} // namespace

void MovementAccount::setWindow(double begin, double end)
{
    begin_ = begin;
    end_ = end;
    width_ = end - begin;
    firstEnd_ = begin_ + width_ / 10;
    lastBegin_ = end_ - width_ / 10;
}

bool MovementAccount::grow(std::size_t nodes) { return growTable(nodes_, nodes, NodeMovement{}); }

void MovementAccount::echoComment(std::string_view comment)
{
    double v = 0;
    echoSpeedMean_ = echoNumber(comment, "speedMean", v) ? v : echoSpeedMean_;
    echoSpeedDelta_ = echoNumber(comment, "speedDelta", v) ? v : echoSpeedDelta_;
}

void MovementAccount::extend(double x, double y)
{
    if (!anyPosition_) {
        anyPosition_ = true;
        minX_ = maxX_ = x;
        minY_ = maxY_ = y;
        return;
    }
    minX_ = std::min(minX_, x);
    maxX_ = std::max(maxX_, x);
    minY_ = std::min(minY_, y);
    maxY_ = std::max(maxY_, y);
}

void MovementAccount::closeLeg(std::size_t node, const Leg& leg, double speed, double until, bool nextMoves)
{
    const double lo = std::max(leg.start, begin_);
    const double hi = std::min(until, end_);
    if (lo <= hi) {
        double x = 0, y = 0;
        positionAt(leg, lo, x, y);
        extend(x, y);
        positionAt(leg, hi, x, y);
        extend(x, y);
    }
    NodeMovement& own = nodes_[node];
    double& rest = own.restSince;
    if (leg.arrive > leg.start) {
        const double stop = std::min(leg.arrive, until);
        const double duration = leg.arrive - leg.start;
        const double length = std::hypot(leg.toX - leg.fromX, leg.toY - leg.fromY);
        // The way travelled in [a, b]: the leg's length in proportion to
        // the time, exact at the ends of a whole leg.
        auto way = [&](double a, double b) {
            const double t = overlap(leg.start, stop, a, b);
            if (t == 0)
                return 0.0;
            if (t == duration)
                return length; // the whole leg, also one whose time overflows
            return std::isfinite(duration) ? length * (t / duration) : speed * t;
        };
        const double inWindow = way(begin_, end_);
        distance_ += inWindow;
        own.distance += inWindow;
        const double movingTime = overlap(leg.start, stop, begin_, end_);
        movingTime_ += movingTime;
        own.movingTime += movingTime;
        firstDistance_ += way(begin_, firstEnd_);
        lastDistance_ += way(lastBegin_, end_);
        if (stop > leg.start) {
            // A leg that travels ends the rest before it, if a leg ended
            // before that rest: a pause.
            if (!std::isnan(rest) && rest >= begin_ && rest < end_) {
                ++pauses_;
                pauseTime_ += leg.start - rest;
            }
            own.moved = true;
            if (leg.start >= begin_ && leg.start < end_) {
                ++legs_;
                legLength_ += way(-infinity, infinity);
                legDuration_ += stop - leg.start;
            }
            if (leg.arrive <= until)
                rest = leg.arrive;
            else
                rest = nextMoves ? undefined : until;
        } else if (!nextMoves && std::isnan(rest) && own.moved) {
            // A leg replaced at its start travels nowhere: the leg before
            // it, taken over then, is stopped now.
            rest = until;
        }
    }
}

void MovementAccount::figures(std::int32_t nodes, MovementFigures& f) const
{
    const std::size_t n = static_cast<std::size_t>(nodes);
    const double nodeTime = static_cast<double>(nodes) * width_;
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    f.legLines = legLines_;
    f.stopLines = stopLines_;
    f.totalDistance = distance_;
    f.meanSpeed = ratio(distance_, nodeTime);
    f.movingFraction = ratio(movingTime_, nodeTime);
    f.legs = legs_;
    f.pauses = pauses_;
    // Means over the legs and the pauses: none without them.
    auto mean = [](double sum, std::int64_t count) { return count > 0 ? sum / static_cast<double>(count) : noValue; };
    f.meanLegLength = mean(legLength_, legs_);
    f.meanLegDuration = mean(legDuration_, legs_);
    f.meanPause = mean(pauseTime_, pauses_);
    f.firstTenthSpeed = ratio(firstDistance_, nodeTime / 10);
    f.lastTenthSpeed = ratio(lastDistance_, nodeTime / 10);
    f.settled = !(std::fabs(f.lastTenthSpeed - f.firstTenthSpeed) > 0.1 * f.firstTenthSpeed);
    // The speed range a generator drew from, speedMean - |speedDelta| to
    // speedMean + |speedDelta|, when its echo block states it.
    if (std::isfinite(echoSpeedMean_) && std::isfinite(echoSpeedDelta_))
        f.lowestSpeed = echoSpeedMean_ - std::fabs(echoSpeedDelta_);
    f.minX = minX_;
    f.maxX = maxX_;
    f.minY = minY_;
    f.maxY = maxY_;
    f.nodeDistance.resize(n);
    f.nodeMovingFraction.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        f.nodeDistance[i] = nodes_[i].distance;
        f.nodeMovingFraction[i] = nodes_[i].movingTime / width_;
    }
}

} // namespace mobstat
