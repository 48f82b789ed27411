// nevlor-signal --web: the helper page's files on the WebSocket's port, their headers, and nothing else.
#include "tests/server/ws_client.h"
#include "tests/support/signal_server.h"

#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace nevlor::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;

using Response = http::response<http::string_body>;

// One HTTP/1.1 connection to the server; requests go out exactly as given (no normalising of targets).
class HttpClient {
public:
    explicit HttpClient(const SignalServer& server)
        : _socket(_io)
        , _host(server.host() + ":" + std::to_string(server.port()))
    {
        _socket.connect({asio::ip::make_address(server.host()), static_cast<unsigned short>(server.port())});
    }

    Response request(http::verb method, const std::string& target,
                     std::vector<std::pair<std::string, std::string>> extra = {})
    {
        http::request<http::empty_body> request(method, target, 11);
        request.set(http::field::host, _host);
        for (const auto& [name, value] : extra)
            request.set(name, value);
        http::write(_socket, request);
        http::response_parser<http::string_body> parser;
        if (method == http::verb::head)
            parser.skip(true);
        http::read(_socket, _buffer, parser);
        return parser.release();
    }
    Response get(const std::string& target) { return request(http::verb::get, target); }

private:
    asio::io_context _io;
    asio::ip::tcp::socket _socket;
    beast::flat_buffer _buffer;
    std::string _host;
};

std::string field(const Response& response, http::field name) { return std::string(response[name]); }
std::string field(const Response& response, const char* name) { return std::string(response[name]); }

class WebPage : public ::testing::Test {
protected:
    SignalServer server{{"--web"}};
};

TEST_F(WebPage, EveryFileComesWithItsTypeAndTheSecurityHeaders)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"/", "text/html; charset=utf-8"},
        {"/index.html", "text/html; charset=utf-8"},
        {"/main.js", "text/javascript; charset=utf-8"},
        {"/session.js", "text/javascript; charset=utf-8"},
        {"/style.css", "text/css; charset=utf-8"},
        {"/icon.svg", "image/svg+xml"},
        {"/main.js?v=2", "text/javascript; charset=utf-8"},
    };
    HttpClient client(server);
    for (const auto& [target, type] : files) {
        SCOPED_TRACE(target);
        const Response response = client.get(target); // one kept-alive connection for all
        EXPECT_EQ(response.result(), http::status::ok);
        EXPECT_EQ(field(response, http::field::content_type), type);
        EXPECT_EQ(field(response, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(field(response, http::field::cache_control), "no-cache");
        EXPECT_FALSE(field(response, http::field::etag).empty());
        EXPECT_FALSE(response.body().empty());
        const std::string policy = field(response, "Content-Security-Policy");
        EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
        EXPECT_NE(policy.find("connect-src 'self' ws://127.0.0.1:" + std::to_string(server.port()) + ";"),
                  std::string::npos)
            << policy;
        EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    }
    const Response page = client.get("/");
    EXPECT_NE(page.body().find(R"(<script type="module" src="/main.js"></script>)"), std::string::npos);
    // No inline script or style: every <script> names a file.
    EXPECT_EQ(page.body().find("<script>"), std::string::npos);
    EXPECT_EQ(page.body().find("<style"), std::string::npos);
    for (const char* handler : {"onclick=", "onload=", "onsubmit=", "javascript:"})
        EXPECT_EQ(page.body().find(handler), std::string::npos) << handler;
}

TEST_F(WebPage, NothingButThePageFilesIsServed)
{
    const std::vector<std::string> targets = {
        "/../server/main.cpp",
        "/..%2Fserver%2Fmain.cpp",
        "/%2e%2e/%2e%2e/etc/passwd",
        "/main.js%00.html",
        "/missing.js",
        "//etc/passwd",
        "/web/index.html",
        "/main.js/",
        "/MAIN.JS",
        "/.git/config",
        "/%2Fmain.js",
        "/index.html/..",
        "../etc/passwd",
        "*",
        "/CMakeLists.txt",
    };
    HttpClient client(server);
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        const Response response = client.get(target);
        EXPECT_EQ(response.result(), http::status::not_found);
        EXPECT_EQ(field(response, "X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(response.body(), "not found\n");
    }
    const Response posted = client.request(http::verb::post, "/");
    EXPECT_EQ(posted.result(), http::status::method_not_allowed);
    EXPECT_EQ(field(posted, http::field::allow), "GET, HEAD");
}

TEST_F(WebPage, HeadAndRevalidationSendNoBody)
{
    HttpClient client(server);
    const Response page = client.get("/main.js");
    const Response head = client.request(http::verb::head, "/main.js");
    EXPECT_EQ(head.result(), http::status::ok);
    EXPECT_EQ(field(head, http::field::content_length), std::to_string(page.body().size()));
    EXPECT_TRUE(head.body().empty());
    const Response again =
        client.request(http::verb::get, "/main.js", {{"If-None-Match", field(page, http::field::etag)}});
    EXPECT_EQ(again.result(), http::status::not_modified);
    EXPECT_TRUE(again.body().empty());
    EXPECT_EQ(field(again, http::field::etag), field(page, http::field::etag));
    // Another file has another tag.
    EXPECT_NE(field(client.get("/main.js"), http::field::etag), field(client.get("/style.css"), http::field::etag));
}

TEST_F(WebPage, TheWebSocketStillWorksBesideThePage)
{
    HttpClient browser(server);
    EXPECT_EQ(browser.get("/").result(), http::status::ok);
    WsClient a(server.host(), server.port());
    WsClient b(server.host(), server.port());
    a.send(R"({"type":"hello","id":"123456789"})");
    a.send(R"({"type":"presence","ids":[]})");
    ASSERT_EQ(a.receive(), R"({"type":"presence","ids":[]})");
    b.send(R"({"type":"hello","id":"987654321"})");
    b.send(R"({"type":"request","to":"123456789","name":"web","mac":false})");
    EXPECT_EQ(a.receive(), R"({"type":"request","to":"123456789","name":"web","mac":false,"from":"987654321"})");
}

// Over TLS the page comes over https and names wss:// as its only connection; wss clients still relay.
TEST(WebPageSecure, ThePageComesOverHttpsBesideWss)
{
    const fs::path dir = fs::temp_directory_path() / ("nevlor-web-tls-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    {
        SignalServer server(
            {"--web", "--tls-cert", (dir / "cert.pem").string(), "--tls-key", (dir / "key.pem").string()});
        asio::io_context io;
        asio::ssl::context tls(asio::ssl::context::tls_client);
        tls.load_verify_file((dir / "cert.pem").string());
        tls.set_verify_mode(asio::ssl::verify_peer);
        asio::ssl::stream<asio::ip::tcp::socket> stream(io, tls);
        stream.next_layer().connect(
            {asio::ip::make_address(server.host()), static_cast<unsigned short>(server.port())});
        stream.handshake(asio::ssl::stream_base::client);
        http::request<http::empty_body> request(http::verb::get, "/", 11);
        const std::string host = server.host() + ":" + std::to_string(server.port());
        request.set(http::field::host, host);
        http::write(stream, request);
        beast::flat_buffer buffer;
        Response response;
        http::read(stream, buffer, response);
        EXPECT_EQ(response.result(), http::status::ok);
        const std::string policy = field(response, "Content-Security-Policy");
        EXPECT_NE(policy.find("connect-src 'self' wss://" + host + ";"), std::string::npos) << policy;

        WsClient a(server.host(), server.port(), true, {.caFile = (dir / "cert.pem").string()});
        a.send(R"({"type":"hello","id":"123456789"})");
        a.send(R"({"type":"presence","ids":["123456789"]})");
        EXPECT_EQ(a.receive(), R"({"type":"presence","ids":["123456789"]})");
    }
    fs::remove_all(dir);
}

TEST_F(WebPage, ARequestWithABodyIsAnsweredAndTheConnectionClosed)
{
    for (const auto& [method, status] : {std::pair{http::verb::post, http::status::method_not_allowed},
                                         std::pair{http::verb::get, http::status::payload_too_large}}) {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address(server.host()), static_cast<unsigned short>(server.port())});
        http::request<http::string_body> request(method, "/", 11);
        request.set(http::field::host, server.host());
        request.body() = std::string(100'000, 'x');
        request.prepare_payload();
        http::write(socket, request);
        beast::flat_buffer buffer;
        Response response;
        http::read(socket, buffer, response);
        EXPECT_EQ(response.result(), status);
        EXPECT_FALSE(response.keep_alive());
    }
}

// A browser with many cookies, or a proxy that adds headers, sends an upgrade request of several KiB: it is
// accepted up to 8 KiB of headers, with and without the page.
TEST(WebPageOff, AnUpgradeWithLargeHeadersIsAcceptedWithAndWithoutThePage)
{
    for (const bool web : {false, true}) {
        SCOPED_TRACE(web ? "--web" : "no --web");
        SignalServer server(web ? std::vector<std::string>{"--web"} : std::vector<std::string>{});
        asio::io_context io;
        beast::websocket::stream<asio::ip::tcp::socket> ws(io);
        ws.next_layer().connect({asio::ip::make_address(server.host()), static_cast<unsigned short>(server.port())});
        ws.set_option(beast::websocket::stream_base::decorator([](beast::websocket::request_type& request) {
            request.set(http::field::cookie, "session=" + std::string(7'000, 'c'));
        }));
        ws.handshake(server.host(), "/");
        ws.text(true);
        ws.write(asio::buffer(std::string(R"({"type":"hello","id":"123456789"})")));
        ws.write(asio::buffer(std::string(R"({"type":"presence","ids":["123456789"]})")));
        beast::flat_buffer buffer;
        ws.read(buffer);
        EXPECT_EQ(beast::buffers_to_string(buffer.data()), R"({"type":"presence","ids":["123456789"]})");
    }
}

TEST(WebPageOff, WithoutWebNoPageIsServed)
{
    SignalServer server;
    HttpClient client(server);
    const Response response = client.get("/");
    EXPECT_NE(response.result(), http::status::ok);
    EXPECT_EQ(response.body().find("<html"), std::string::npos);
}

TEST(WebPageRoot, AFolderServesItsFilesOfTheSameNamesOnly)
{
    const fs::path dir = fs::temp_directory_path() / ("nevlor-web-root-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "index.html") << "<p>from the folder</p>";
    std::ofstream(dir / "secret.txt") << "not a page file";
    {
        SignalServer server({"--web-root", dir.string()});
        HttpClient client(server);
        EXPECT_EQ(client.get("/").body(), "<p>from the folder</p>");
        std::ofstream(dir / "index.html") << "<p>edited</p>"; // read again at every request
        EXPECT_EQ(client.get("/").body(), "<p>edited</p>");
        EXPECT_EQ(client.get("/secret.txt").result(), http::status::not_found);
        EXPECT_EQ(client.get("/main.js").result(), http::status::not_found); // not in the folder
    }
    fs::remove(dir / "index.html");
    EXPECT_THROW(SignalServer({"--web-root", dir.string()}), std::runtime_error);
    fs::remove_all(dir);
}

} // namespace
} // namespace nevlor::test
