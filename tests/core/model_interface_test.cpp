// The movement model's interface is one concept, and both programs'
// models satisfy it; a model that lacks any part of it, or gets a part's
// type wrong, does not.
#include "event_loop.h"
#include "random_direction.h"
#include "random_waypoint.h"

#include <gtest/gtest.h>

namespace {

using scenario::MovementModel;
using scenario::NodeTable;
using scenario::ProgramVariant;
using scenario::Run;
using scenario::ScenarioParameters;

static_assert(MovementModel<roamer::RandomWaypoint>);
static_assert(MovementModel<zigwalk::RandomDirection>);

// A complete model, and copies of it that each get one member wrong.
struct Complete {
    static constexpr ProgramVariant variant{.name = "complete"};
    static void configure(const ScenarioParameters&) {}
    static const char* checkArena(const ScenarioParameters&) { return nullptr; }
    static unsigned clockSeed() { return 0; }
    static void adjustInitialPosition(double&, double&) {}
    static double startLeg(Run&, NodeTable&, int) { return 0; }
};
static_assert(MovementModel<Complete>);

struct NoVariant {
    static void configure(const ScenarioParameters&) {}
    static const char* checkArena(const ScenarioParameters&) { return nullptr; }
    static unsigned clockSeed() { return 0; }
    static void adjustInitialPosition(double&, double&) {}
    static double startLeg(Run&, NodeTable&, int) { return 0; }
};
static_assert(!MovementModel<NoVariant>);

// A variant that is not a constant cannot select code at compile time.
struct VariantNotConstant : Complete {
    static inline ProgramVariant variant{.name = "mutable"};
};
static_assert(!MovementModel<VariantNotConstant>);

struct NoConfigure {
    static constexpr ProgramVariant variant{.name = "x"};
    static const char* checkArena(const ScenarioParameters&) { return nullptr; }
    static unsigned clockSeed() { return 0; }
    static void adjustInitialPosition(double&, double&) {}
    static double startLeg(Run&, NodeTable&, int) { return 0; }
};
static_assert(!MovementModel<NoConfigure>);

struct CheckArenaReturnsBool : Complete {
    static bool checkArena(const ScenarioParameters&) { return true; }
};
static_assert(!MovementModel<CheckArenaReturnsBool>);

struct SeedIsDouble : Complete {
    static double clockSeed() { return 0; }
};
static_assert(!MovementModel<SeedIsDouble>);

struct AdjustTakesValues : Complete {
    static void adjustInitialPosition(double, double) = delete;
    static void adjustInitialPosition(double&&, double&&) {}
};
static_assert(!MovementModel<AdjustTakesValues>);

struct LegReturnsNothing : Complete {
    static void startLeg(Run&, NodeTable&, int) {}
};
static_assert(!MovementModel<LegReturnsNothing>);

} // namespace

// The checks above are made by the compiler; this case only records that
// they were.
TEST(MovementModel, BothModelsSatisfyTheConceptAndIncompleteOnesDoNot)
{
    SUCCEED();
}
