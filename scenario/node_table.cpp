#include "node_table.h"

#include "large_block.h"

#include <cstddef>
#include <cstdint>

namespace scenario {

bool createNodeTable(NodeTable& table, int numNodes)
{
    table = NodeTable{};
    if (numNodes < 1)
        return false;
    const std::size_t n = static_cast<std::size_t>(numNodes);
    if (n > SIZE_MAX / (3 * sizeof(double) + sizeof(int)))
        return false;
    // Doubles first, so every array is aligned; huge pages where offered.
    void* block = allocateLarge(n * (3 * sizeof(double) + sizeof(int)));
    if (block == nullptr)
        return false;
    double* doubles = static_cast<double*>(block);
    table.numNodes = numNodes;
    table.nextTime = doubles;
    table.posX = doubles + n;
    table.posY = doubles + 2 * n;
    table.moving = reinterpret_cast<int*>(doubles + 3 * n);
    return true;
}

void releaseNodeTable(NodeTable& table)
{
    releaseLarge(table.nextTime);
    table = NodeTable{};
}

} // namespace scenario
