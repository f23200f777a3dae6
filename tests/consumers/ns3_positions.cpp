// Loads an NS2 mobility trace with ns-3's Ns2MobilityHelper and prints
// where every node is at the probe times.
//
//   ns3_positions TRACE NODES T1 [T2 ...]
//
// Output: one line "position TIME NODE X Y" per node and probe time.
#include <ns3/mobility-model.h>
#include <ns3/node-container.h>
#include <ns3/nstime.h>
#include <ns3/ns2-mobility-helper.h>
#include <ns3/simulator.h>

#include <cstdio>
#include <cstdlib>

namespace {

void probe(double t, ns3::NodeContainer nodes)
{
    for (unsigned i = 0; i < nodes.GetN(); ++i) {
        const ns3::Vector p = nodes.Get(i)->GetObject<ns3::MobilityModel>()->GetPosition();
        std::printf("position %.9f %u %.12f %.12f\n", t, i, p.x, p.y);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: ns3_positions TRACE NODES T1 [T2 ...]\n");
        return 2;
    }
    const int numNodes = std::atoi(argv[2]);
    ns3::NodeContainer nodes;
    nodes.Create(numNodes);
    ns3::Ns2MobilityHelper helper(argv[1]);
    helper.Install();

    double last = 0.0;
    for (int a = 3; a < argc; ++a) {
        const double t = std::atof(argv[a]);
        ns3::Simulator::Schedule(ns3::Seconds(t), &probe, t, nodes);
        if (t > last)
            last = t;
    }
    ns3::Simulator::Stop(ns3::Seconds(last + 1.0));
    ns3::Simulator::Run();
    ns3::Simulator::Destroy();
    return 0;
}
