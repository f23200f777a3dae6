// The per-node state of a run: four parallel arrays indexed by node number.
#pragma once

#include <cstdlib>

namespace scenario {

struct NodeTable {
    int numNodes = 0;
    int* moving = nullptr;     // 1 while a leg is under way, 0 before a leg starts
    double* nextTime = nullptr; // time of the node's next event
    double* posX = nullptr;    // where the node stands, or where its leg ends
    double* posY = nullptr;
};

// Allocates all four arrays in one block. Returns false, leaving the table
// empty, when the memory cannot be had.
bool createNodeTable(NodeTable& table, int numNodes);
void releaseNodeTable(NodeTable& table);

// One value of rand() scaled to [0, 1], both ends included.
inline double unitDraw() { return std::rand() / 2147483647.0; }

// The raw draw that decides whether a node begins with a pause.
inline int initialMovingFlag() { return std::rand() > 1073741822 ? 1 : 0; }

} // namespace scenario
