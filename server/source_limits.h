// Limits by where connections come from, shared by every event loop: how many numbers one source may ask
// about, how many requests one source may send and one number may receive, how many new bindings one key
// and one source may make. A source is a client's IPv4 address, or the /64 prefix of its IPv6 address (one
// home or office network gets a /64). Each limit is a token bucket: `burst` at once, refilled at `perSecond`,
// so that a steady user never notices it and a scan or a flood gets no further than the burst and the rate.
#pragma once

#include "server/number.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>

namespace nevlor::signal {

struct Source {
    bool v6 = false;
    std::uint64_t bits = 0; // the IPv4 address, or the first 64 bits of the IPv6 address

    static Source of(const boost::asio::ip::address& address);
    bool operator==(const Source&) const = default;
    // "192.0.2.1" or "2001:db8:1:2::/64", for the log.
    std::string text() const;
};

struct SourceHash {
    std::size_t operator()(const Source& source) const
    {
        return std::hash<std::uint64_t>()(source.bits * 2 + (source.v6 ? 1 : 0));
    }
};

// A rate: `burst` at once, refilled at `perSecond`. A zero burst turns the limit off.
struct Rate {
    double burst = 0;
    double perSecond = 0;

    // `count` per `period`: half of it at once and the other half spread over the period, so that no period
    // ever sees more than `count`.
    static Rate per(double count, std::chrono::seconds period)
    {
        return {count / 2, count / 2 / double(period.count())};
    }
    // `count` at once, and `count` more over each `period`: for rare events that come in small groups.
    static Rate groupsPer(double count, std::chrono::seconds period) { return {count, count / double(period.count())}; }
    bool off() const { return burst <= 0; }
};

// Token buckets by key, under one mutex. Buckets that have filled up again are forgotten by prune().
template <class Key, class Hash = std::hash<Key>>
class Buckets {
public:
    using Clock = std::chrono::steady_clock;

    explicit Buckets(Rate rate)
        : _rate(rate)
    {}

    // How many of `wanted` tokens `key` could take now (all of them when the limit is off).
    double available(const Key& key, double wanted, Clock::time_point now)
    {
        if (_rate.off())
            return wanted;
        std::lock_guard lock(_mutex);
        return std::min(wanted, level(key, now));
    }
    // Takes `count` tokens (which must be available), or as many as there are.
    void take(const Key& key, double count, Clock::time_point now)
    {
        if (_rate.off() || count <= 0)
            return;
        std::lock_guard lock(_mutex);
        const double left = std::max(0.0, level(key, now) - count);
        _buckets[key] = Bucket{left, now};
    }
    // Forgets the buckets that are full again: they behave as absent ones do.
    void prune(Clock::time_point now)
    {
        std::lock_guard lock(_mutex);
        for (auto it = _buckets.begin(); it != _buckets.end();)
            it = fill(it->second, now) >= _rate.burst ? _buckets.erase(it) : std::next(it);
    }
    std::size_t size() const
    {
        std::lock_guard lock(_mutex);
        return _buckets.size();
    }

private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    double fill(const Bucket& bucket, Clock::time_point now) const
    {
        const double seconds = std::chrono::duration<double>(now - bucket.at).count();
        return std::min(_rate.burst, bucket.tokens + std::max(0.0, seconds) * _rate.perSecond);
    }
    double level(const Key& key, Clock::time_point now) const
    {
        auto it = _buckets.find(key);
        return it == _buckets.end() ? _rate.burst : fill(it->second, now);
    }

    const Rate _rate;
    mutable std::mutex _mutex;
    std::unordered_map<Key, Bucket, Hash> _buckets;
};

// One connection's own bucket, touched on its loop only (no lock, 16 bytes).
class Allowance {
public:
    using Clock = std::chrono::steady_clock;
    double available(const Rate& rate, double wanted, Clock::time_point now)
    {
        if (rate.off())
            return wanted;
        return std::min(wanted, level(rate, now));
    }
    void take(const Rate& rate, double count, Clock::time_point now)
    {
        if (!rate.off())
            _tokens = std::max(0.0, level(rate, now) - count), _at = now;
    }

private:
    double level(const Rate& rate, Clock::time_point now) const
    {
        if (_tokens < 0)
            return rate.burst;
        const double seconds = std::chrono::duration<double>(now - _at).count();
        return std::min(rate.burst, _tokens + std::max(0.0, seconds) * rate.perSecond);
    }
    double _tokens = -1; // never used: full
    Clock::time_point _at;
};

struct LimitOptions {
    // Numbers asked about in presence queries, per 10 s: the app asks about at most 100 every 20 s.
    double presencePerConnection = 1'000;
    double presencePerSource = 10'000;
    // "request" messages from one source, and to one number from everyone together: this many at once and
    // as many again each minute (the connection's own 10 a minute stay).
    double requestsPerSource = 30;
    double requestsPerTarget = 6;
    // New bindings made by one key, and from one source: this many at once and as many again each hour.
    double bindingsPerKey = 3;
    double bindingsPerSource = 10;
    // Reports stored from one reporter's number, and from one source: this many at once and as many again
    // each day. A person reports rarely; a flood of reports is itself abuse.
    double reportsPerReporter = 5;
    double reportsPerSource = 20;
};

struct KeyHash {
    std::size_t operator()(const std::array<unsigned char, 32>& key) const
    {
        std::size_t h = 0;
        for (std::size_t i = 0; i < sizeof h; ++i)
            h = h << 8 | key[i]; // a public key's bytes are already uniform
        return h;
    }
};

class SourceLimits {
public:
    using Clock = std::chrono::steady_clock;
    using Key = std::array<unsigned char, 32>;

    explicit SourceLimits(const LimitOptions& options)
        : presenceBySource(Rate::per(options.presencePerSource, std::chrono::seconds(10)))
        , requestsBySource(Rate::groupsPer(options.requestsPerSource, std::chrono::seconds(60)))
        , requestsByTarget(Rate::groupsPer(options.requestsPerTarget, std::chrono::seconds(60)))
        , bindingsByKey(Rate::groupsPer(options.bindingsPerKey, std::chrono::seconds(3600)))
        , bindingsBySource(Rate::groupsPer(options.bindingsPerSource, std::chrono::seconds(3600)))
        , reportsByReporter(Rate::groupsPer(options.reportsPerReporter, std::chrono::seconds(86400)))
        , reportsBySource(Rate::groupsPer(options.reportsPerSource, std::chrono::seconds(86400)))
        , presencePerConnection(Rate::per(options.presencePerConnection, std::chrono::seconds(10)))
    {}

    void prune(Clock::time_point now)
    {
        presenceBySource.prune(now);
        requestsBySource.prune(now);
        requestsByTarget.prune(now);
        bindingsByKey.prune(now);
        bindingsBySource.prune(now);
        reportsByReporter.prune(now);
        reportsBySource.prune(now);
    }

    Buckets<Source, SourceHash> presenceBySource;
    Buckets<Source, SourceHash> requestsBySource;
    Buckets<Number> requestsByTarget;
    Buckets<Key, KeyHash> bindingsByKey;
    Buckets<Source, SourceHash> bindingsBySource;
    Buckets<Number> reportsByReporter;
    Buckets<Source, SourceHash> reportsBySource;
    const Rate presencePerConnection; // each connection's own bucket lives with the connection
};

} // namespace nevlor::signal
