// The server side of a relay test: one nevlor-signal alone, or three nodes that share one number space
// through a redis-server the test starts. The three reach Redis three ways (TCP, unix socket, TLS), all with
// a password, so that every case runs over each transport. New clients go to the nodes in turn, so two
// clients of a test sit on different nodes.
#pragma once

#include "tests/server/ws_client.h"
#include "tests/support/redis_server.h"
#include "tests/support/signal_server.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nevlor::test {

class Nodes {
public:
    // Arguments every node gets besides the Redis ones.
    explicit Nodes(bool cluster, std::vector<std::string> arguments = {"--threads", "4"},
                   std::vector<std::string> logFiles = {}, bool persistent = false)
    {
        if (!cluster) {
            _nodes.push_back(std::make_unique<SignalServer>(arguments, logFiles.empty() ? "" : logFiles[0]));
            return;
        }
        redis.emplace(RedisServer::Options{.password = "not-a-real-secret-7", .tls = true, .persistent = persistent});
        const std::vector<std::vector<std::string>> ways = {
            {"--redis", redis->url()},
            {"--redis", redis->unixUrl()},
            {"--redis", redis->tlsUrl(), "--redis-ca", redis->caFile()},
        };
        for (std::size_t i = 0; i < ways.size(); ++i)
            add(ways[i], arguments, i < logFiles.size() ? logFiles[i] : "");
        for (std::size_t i = 0; i < _nodes.size(); ++i)
            waitJoined(i);
    }

    // Starts one more node on the same Redis (over TCP) and waits until it has joined.
    SignalServer& add(std::vector<std::string> way, const std::vector<std::string>& arguments,
                      const std::string& logFile = "")
    {
        way.insert(way.end(), {"--redis-password-file", redis->passwordFile(), "--redis-ttl", "3"});
        way.insert(way.end(), arguments.begin(), arguments.end());
        _nodes.push_back(std::make_unique<SignalServer>(way, logFile));
        return *_nodes.back();
    }

    std::size_t size() const { return _nodes.size(); }
    SignalServer& node(std::size_t i) { return *_nodes.at(i); }

    std::unique_ptr<WsClient> connect(std::size_t i, ClientOptions options = {})
    {
        return std::make_unique<WsClient>(node(i).host(), node(i).port(), false, std::move(options));
    }
    // The node for the next client, in turn.
    std::size_t next() { return _turn++ % _nodes.size(); }

    // Waits until node `i` registers what its clients greet with in Redis, i.e. until it has joined. A node
    // greets nobody before it reaches Redis (the bindings are there), so the probe tries again until greeted.
    void waitJoined(std::size_t i)
    {
        const std::string probe = "90000000" + std::to_string(i % 10);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            auto client = connect(i);
            // A node that has not reached Redis yet closes at once (1011); a send may then find the socket gone.
            bool greeted = false;
            try {
                client->send(R"({"type":"hello","id":")" + probe + "\"}");
                client->send(R"({"type":"presence","ids":[]})");
                greeted = client->receive().has_value();
            } catch (const boost::system::system_error&) {}
            if (greeted) {
                while (redis->command({"GET", "nevlor:route:" + probe}) == "(nil)" &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10)); // between polls
                client.reset();
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("node " + std::to_string(i) + " did not join Redis");
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // between attempts
        }
        while (redis->command({"GET", "nevlor:route:" + probe}) != "(nil)" &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // between polls
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("node " + std::to_string(i) + " did not join Redis");
    }

    // Stops every node; gives the first non-zero exit status, or 0.
    int stop()
    {
        int status = 0;
        for (auto& node : _nodes) {
            const int own = node->stop();
            if (status == 0)
                status = own;
        }
        return status;
    }

    std::optional<RedisServer> redis;

private:
    std::vector<std::unique_ptr<SignalServer>> _nodes;
    std::size_t _turn = 0;
};

} // namespace nevlor::test
