// The per-node state of a run: one record per node, indexed by node
// number, so that an event touches one cache line of the table.
#pragma once

#include <cstdlib>

namespace scenario {

// 32 bytes, two records to a cache line; the table is aligned to one.
struct NodeState {
    double nextTime; // time of the node's next event
    double x;        // where the node stands, or where its leg ends
    double y;
    int moving;      // 1 while a leg is under way, 0 before a leg starts
};

struct NodeTable {
    int numNodes = 0;
    NodeState* nodes = nullptr;
};

// Allocates the records in one block. Returns false, leaving the table
// empty, when the memory cannot be had.
bool createNodeTable(NodeTable& table, int numNodes);
void releaseNodeTable(NodeTable& table);

// One value of rand() scaled to [0, 1], both ends included.
inline double unitDraw() { return std::rand() / 2147483647.0; }

// The raw draw that decides whether a node begins with a pause.
inline int initialMovingFlag() { return std::rand() > 1073741822 ? 1 : 0; }

} // namespace scenario
