// Presence questions that the relay tests ask through a test client.
#pragma once

#include "tests/server/ws_client.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace nevlor::test {

// Asks which of `ids` are connected; the server's answer, or "(nothing)".
inline std::string presence(WsClient& client, const nlohmann::ordered_json& ids)
{
    client.send(nlohmann::ordered_json{{"type", "presence"}, {"ids", ids}}.dump());
    return client.receive().value_or("(nothing)");
}

// The server forgets a closed connection a moment after the close: asks until the answer is `expected`, for
// 30 s at most. Gives the last answer.
inline std::string presenceBecomes(WsClient& client, const nlohmann::ordered_json& ids, const std::string& expected)
{
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && (answer = presence(client, ids)) != expected)
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // between polls, below the presence limit
    return answer;
}

} // namespace nevlor::test
