// The link figures of one pass: for every radio range a link engine
// (link_finder.h) and its statistics (link_stats.h), from the start of
// the window to its end. The engines start from the legs all nodes are on
// at the start, and take every later leg as the pass applies it.
#pragma once

#include "analysis.h"
#include "link_finder.h"
#include "link_stats.h"
#include "node_paths.h"
#include "path.h"
#include "worker_pool.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mobstat {

// Empty when the links alive at options.begin among nodes on the legs
// `legs` (from then on) fit in memory, else the message.
std::string linksTooMuch(const std::vector<Leg>& legs, const AnalysisOptions& options);

class LinkRuns {
public:
    // The ranges and the links file of `options`, on the workers of `pool`
    // (both outlive the runs).
    LinkRuns(const AnalysisOptions& options, WorkerPool& pool) : options_(options), pool_(pool) {}

    bool started() const { return started_; }
    bool finished() const { return finished_; }
    // Whether the engines take legs: started, not finished, and some range.
    bool running() const { return started_ && !finished_ && !runs_.empty(); }

    // Starts the engines of the window [begin, end] over nodes 0 .. nodes -
    // 1 of `paths` as they stand at begin. Returns the message when the
    // links alive then would not fit in memory, else empty.
    std::string start(const NodePaths& paths, std::int32_t nodes, double begin, double end);

    // The new leg of `node` from a leg event at `time`, while running.
    void addLeg(std::int32_t node, const Leg& leg, double time)
    {
        if (!running())
            return;
        for (Run& run : runs_)
            run.finder.addLeg(node, leg);
        if (++legsSinceTake_ >= 1024 && time > begin_)
            take(time);
    }

    // Every link event up to the end of the window.
    void finish();

    // The figures of every range, in the order given. Returns false with
    // the errno of the failed write of the links file.
    bool figures(std::vector<LinkFigures>& links, int& error);

private:
    struct Run {
        LinkFinder finder;
        LinkStats stats;
    };

    // The link events up to `until` (all of them, closed there, when
    // `finishing`) to the statistics, in bounded batches.
    void take(double until, bool finishing = false);

    const AnalysisOptions& options_;
    WorkerPool& pool_;
    double begin_ = 0, end_ = 0;
    bool started_ = false, finished_ = false;
    std::vector<Run> runs_;
    std::vector<LinkEvent> events_;
    std::int64_t legsSinceTake_ = 0;
};

} // namespace mobstat
