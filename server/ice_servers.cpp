#include "server/ice_servers.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace nevlor::signal {

namespace {

using Json = nlohmann::ordered_json;

bool hostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

bool validPort(std::string_view digits)
{
    if (digits.empty() || digits.size() > 5)
        return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value >= 1 && value <= 65535;
}

} // namespace

std::string checkIceUrl(std::string_view url, bool turn)
{
    std::string_view rest;
    bool secure = false;
    if (!turn && url.substr(0, 5) == "stun:") {
        rest = url.substr(5);
    } else if (turn && url.substr(0, 5) == "turn:") {
        rest = url.substr(5);
    } else if (turn && url.substr(0, 6) == "turns:") {
        rest = url.substr(6);
        secure = true;
    } else {
        return turn ? "a TURN URL starts with turn: or turns:" : "a STUN URL starts with stun:";
    }

    std::string_view query;
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
        if (!turn)
            return "a STUN URL has no ?transport";
        if (query == "transport=udp") {
            if (secure)
                return "turns: runs over TCP (?transport=tcp or nothing)";
        } else if (query != "transport=tcp") {
            return "the only query is ?transport=udp or ?transport=tcp";
        }
    }

    std::string_view host = rest;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos || close == 1)
            return "an IPv6 address goes in brackets";
        for (char c : rest.substr(1, close - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return "not an IPv6 address in the brackets";
        host = rest.substr(0, close + 1);
        const auto after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return "a port follows the host after ':'";
            port = after.substr(1);
            if (!validPort(port))
                return "the port is not a number from 1 to 65535";
        }
    } else {
        if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
            if (!validPort(port))
                return "the port is not a number from 1 to 65535";
        }
        if (host.empty() || host.size() > 253)
            return "no host";
        for (char c : host)
            if (!hostCharacter(c))
                return "the host has a character that no host name or address has";
    }
    return {};
}

std::string readTurnSecret(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read the TURN secret file " + path);
    std::string secret((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        throw std::runtime_error("cannot read the TURN secret file " + path);
    while (!secret.empty() && std::isspace(static_cast<unsigned char>(secret.back())))
        secret.pop_back();
    if (secret.empty())
        throw std::runtime_error("the TURN secret file " + path + " is empty");
    return secret;
}

std::string turnCredential(std::string_view secret, std::string_view username)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
              reinterpret_cast<const unsigned char*>(username.data()), username.size(), digest, &length))
        throw std::runtime_error("HMAC-SHA1 failed");
    std::string out(4 * ((length + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(length));
    out.resize(std::size_t(written));
    return out;
}

IceServers::IceServers(IceServerOptions options)
    : _options(std::move(options))
{
    for (const auto& url : _options.stun)
        if (auto problem = checkIceUrl(url, false); !problem.empty())
            throw std::invalid_argument("--stun \"" + url + "\": " + problem);
    for (const auto& url : _options.turn)
        if (auto problem = checkIceUrl(url, true); !problem.empty())
            throw std::invalid_argument("--turn \"" + url + "\": " + problem);
    if (!_options.turn.empty() && _options.secret.empty())
        throw std::invalid_argument("--turn needs --turn-secret-file (the secret shared with the TURN server)");
    if (_options.ttl.count() <= 0)
        throw std::invalid_argument("--turn-ttl wants a positive number of seconds");
}

std::string IceServers::message(Number number, std::chrono::system_clock::time_point now) const
{
    if (empty())
        return {};
    Json servers = Json::array();
    if (!_options.stun.empty())
        servers.push_back({{"urls", _options.stun}});
    if (!_options.turn.empty()) {
        const auto expiry = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()) + _options.ttl;
        const std::string username = std::to_string(expiry.count()) + ":" + formatNumber(number);
        servers.push_back({{"urls", _options.turn},
                           {"username", username},
                           {"credential", turnCredential(_options.secret, username)}});
    }
    return Json{{"type", "ice-servers"}, {"servers", std::move(servers)}}.dump();
}

} // namespace nevlor::signal
