/*
 * Owns the life of a NodeTable's single block: creation resets the table and fills it in only once
 * memory is there, and release resets it again.
 */
#include "node_table.h"

#include "large_block.h"

#include <cstddef>
#include <cstdint>

namespace scenario {

static_assert(sizeof(NodeState) == 32, "two records to a cache line");

bool createNodeTable(NodeTable& table, int numNodes)
{
    // Overwrites the old pointer without releasing it, so a table that holds a block must go
    // through releaseNodeTable first.
    table = NodeTable{};
    if (numNodes < 1)
        return false;
    const std::size_t n = static_cast<std::size_t>(numNodes);
    if (n > SIZE_MAX / sizeof(NodeState))
        return false;
    // Cache-line aligned; huge pages where offered.
    void* block = allocateLarge(n * sizeof(NodeState));
    if (block == nullptr)
        return false;
    table.numNodes = numNodes;
    table.nodes = static_cast<NodeState*>(block);
    return true;
}

void releaseNodeTable(NodeTable& table)
{
    releaseLarge(table.nodes);
    table = NodeTable{};
}

} // namespace scenario
