// The hyper key engine over 1,000,000 raw key events (a lone press, a chord and typing in turn),
// against the target of 50 ms; there is no peer for the engine alone.
#include "keyboard/hyper_key_engine.h"
#include "testing/bench_support.h"

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <vector>

int main()
{
    using namespace kv;
    struct Event {
        std::uint32_t keycode;
        bool down;
    };
    const std::vector<Event> pattern{{66, true}, {66, false}, {66, true}, {45, true}, {45, false}, {66, false},
                                     {38, true}, {38, false}, {56, true}, {56, false}};
    std::vector<Event> events;
    events.reserve(1'000'000);
    while (events.size() < 1'000'000)
        events.push_back(pattern[events.size() % pattern.size()]);
    HyperKeyEngine engine;
    engine.setKey(66, true);
    double best = 1e9;
    int lone = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        double time = 0;
        for (const Event& event : events)
            lone += engine.handle(event.keycode, event.down, time += 0.001).has_value();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("%d lone presses\n", lone);
    bench::reportRow("hyper key engine, 1,000,000 events", bench::Figure{best, "ms"}, std::nullopt, "<= 50 ms", best <= 50);
    return 0;
}
