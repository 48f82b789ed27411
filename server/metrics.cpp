#include "server/metrics.h"

namespace nevlor::signal {

namespace {

constexpr const char* greetingNames[] = {
    "keyless", "proven", "bound_elsewhere", "in_use_without_key", "too_many_bindings", "bindings_unavailable"};
constexpr const char* limitNames[] = {"presence_connection",
                                      "presence_source",
                                      "requests_connection",
                                      "requests_source",
                                      "requests_target",
                                      "bindings",
                                      "reports"};
constexpr const char* relayedNames[] = {"request", "offer", "answer", "ice", "bye", "reject", "other"};

void family(std::string& out, const char* name, const char* help, const char* label, const char* const* names,
            const Metrics::Counter* counters, int count)
{
    out.append("# HELP ").append(name).append(" ").append(help).append("\n# TYPE ").append(name).append(" counter\n");
    for (int i = 0; i < count; ++i)
        out.append(name)
            .append("{")
            .append(label)
            .append("=\"")
            .append(names[i])
            .append("\"} ")
            .append(std::to_string(counters[i].load(std::memory_order_relaxed)))
            .append("\n");
}

void single(std::string& out, const char* name, const char* help, const Metrics::Counter& counter)
{
    out.append("# HELP ").append(name).append(" ").append(help).append("\n# TYPE ").append(name).append(" counter\n");
    out.append(name).append(" ").append(std::to_string(counter.load(std::memory_order_relaxed))).append("\n");
}

} // namespace

Metrics::Relayed Metrics::relayedType(std::string_view type)
{
    for (int i = 0; i < otherType; ++i)
        if (type == relayedNames[i])
            return Relayed(i);
    return otherType;
}

std::string Metrics::text(const std::string& gauges) const
{
    std::string out = gauges;
    family(out, "nevlor_signal_greetings_total", "Greetings by outcome.", "outcome", greetingNames, greetings,
           greetingKinds);
    family(out, "nevlor_signal_refusals_total", "Messages and greetings refused by a limit.", "limit", limitNames,
           refusals, limitKinds);
    family(out, "nevlor_signal_relayed_total", "Messages passed on to a number, by type.", "type", relayedNames,
           relayed, relayedKinds);
    single(out, "nevlor_signal_offline_total", "Messages answered offline.", offline);
    single(out, "nevlor_signal_presence_queries_total", "Presence queries answered.", presence);
    single(out, "nevlor_signal_new_bindings_total", "Numbers bound to a key for the first time.", newBindings);
    single(out, "nevlor_signal_reports_total", "Reports of numbers stored.", reportsStored);
    return out;
}

} // namespace nevlor::signal
