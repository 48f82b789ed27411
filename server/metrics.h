// What an operator's monitoring reads (--metrics HOST:PORT): counters that the relay, the greeting and the
// limits move, written out in the Prometheus text format. Plain atomics: counting costs a relaxed increment.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace nevlor::signal {

struct Metrics {
    using Counter = std::atomic<std::uint64_t>;

    // Greetings by how they ended.
    enum Greeting { keyless, proven, boundElsewhere, inUseWithoutKey, tooManyBindings, unavailable, greetingKinds };
    // Refusals by the limit that refused.
    enum Limit {
        presenceConnection,
        presenceSource,
        requestsConnection,
        requestsSource,
        requestsTarget,
        bindingsKeyOrSource,
        reportsReporterOrSource,
        limitKinds
    };
    // Messages relayed, by type.
    enum Relayed { request, offer, answer, ice, bye, reject, otherType, relayedKinds };

    Counter greetings[greetingKinds]{};
    Counter refusals[limitKinds]{};
    Counter relayed[relayedKinds]{};
    Counter offline{};       // messages answered "offline"
    Counter presence{};      // presence queries answered
    Counter newBindings{};   // numbers bound to a key for the first time
    Counter reportsStored{}; // reports of numbers stored

    static Relayed relayedType(std::string_view type);
    void count(Greeting outcome) { greetings[outcome].fetch_add(1, std::memory_order_relaxed); }
    void count(Limit limit) { refusals[limit].fetch_add(1, std::memory_order_relaxed); }
    void count(Relayed type) { relayed[type].fetch_add(1, std::memory_order_relaxed); }
    static void count(Counter& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

    // The counters in Prometheus text (version 0.0.4), after `gauges` (lines the server adds of its own).
    std::string text(const std::string& gauges) const;
};

} // namespace nevlor::signal
