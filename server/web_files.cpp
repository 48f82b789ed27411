#include "server/web_files.h"

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/verb.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace nevlor::signal {

namespace http = boost::beast::http;

namespace {

std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A strong validator from the bytes (FNV-1a, 64 bits): the page revalidates cheaply and never goes stale.
std::string entityTag(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

// A Host header fit to be written into the policy: a name or address and an optional port, nothing else.
bool plainHost(std::string_view host)
{
    if (host.empty() || host.size() > 255)
        return false;
    for (const char c : host) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == ':' || c == '[' || c == ']';
        if (!fits)
            return false;
    }
    return true;
}

// Scripts and styles only from the page's own files, no inline code; the only connection it may open is
// the signalling WebSocket of the server that sent it. WebRTC's own traffic is outside the policy.
std::string securityPolicy(const WebRequest& request, bool secure)
{
    std::string connect = "'self'";
    const auto host = request[http::field::host];
    if (plainHost(std::string_view(host.data(), host.size())))
        connect += std::string(secure ? " wss://" : " ws://") + std::string(host.data(), host.size());
    return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src " + connect +
           "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

} // namespace

WebFiles::WebFiles(std::string root)
    : _root(std::move(root))
{
    while (_root.size() > 1 && _root.back() == '/')
        _root.pop_back();
    if (!_root.empty() && !readFile(_root + "/index.html"))
        throw std::runtime_error("--web-root: no index.html in " + _root);
}

std::string_view WebFiles::contentType(std::string_view name)
{
    const auto dot = name.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    if (extension == ".html")
        return "text/html; charset=utf-8";
    if (extension == ".js")
        return "text/javascript; charset=utf-8";
    if (extension == ".css")
        return "text/css; charset=utf-8";
    if (extension == ".svg")
        return "image/svg+xml";
    if (extension == ".png")
        return "image/png";
    return "application/octet-stream";
}

WebResponse WebFiles::respond(const WebRequest& request, bool secure) const
{
    WebResponse response;
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    response.set("Content-Security-Policy", securityPolicy(request, secure));
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.set("X-Frame-Options", "DENY");
    response.set("Cross-Origin-Opener-Policy", "same-origin");
    response.set("Cross-Origin-Resource-Policy", "same-origin");

    const auto fail = [&](http::status status, std::string_view text) {
        response.result(status);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.set(http::field::cache_control, "no-store");
        if (request.method() != http::verb::head)
            response.body() = std::string(text) + "\n";
        response.content_length(std::string(text).size() + 1);
        return response;
    };

    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        response.set(http::field::allow, "GET, HEAD");
        return fail(http::status::method_not_allowed, "method not allowed");
    }

    // The target as sent, without its query; nothing is decoded, so "%2e%2e" or "%2F" simply match no file.
    std::string_view target(request.target().data(), request.target().size());
    target = target.substr(0, target.find('?'));
    if (target == "/")
        target = "/index.html";

    const EmbeddedFile* found = nullptr;
    for (const auto& file : embeddedWebFiles())
        if (file.name == target)
            found = &file;
    if (!found)
        return fail(http::status::not_found, "not found");

    std::string bytes;
    if (_root.empty()) {
        bytes = std::string(found->bytes);
    } else if (auto read = readFile(_root + std::string(found->name))) {
        bytes = std::move(*read);
    } else {
        return fail(http::status::not_found, "not found");
    }

    const std::string tag = entityTag(bytes);
    response.set(http::field::content_type, std::string(contentType(found->name)));
    // Always revalidated (the tag makes that one small round trip), so a new server never serves an old page.
    response.set(http::field::cache_control, "no-cache");
    response.set(http::field::etag, tag);
    const auto asked = request[http::field::if_none_match];
    if (std::string_view(asked.data(), asked.size()) == tag) {
        response.result(http::status::not_modified);
        return response;
    }
    response.result(http::status::ok);
    response.content_length(bytes.size());
    if (request.method() != http::verb::head)
        response.body() = std::move(bytes);
    return response;
}

} // namespace nevlor::signal
