// The helper page that nevlor-signal serves with --web: a fixed set of files, answered to plain GET and
// HEAD requests on the WebSocket's own port. The files are built into the program (generated from web/),
// or, for work on the page, read at every request from a folder that holds files of the same names. Only
// those names are ever served: a request target is looked up as it is, never decoded or joined to a path.
#pragma once

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace nevlor::signal {

struct EmbeddedFile {
    std::string_view name; // "/index.html"
    std::string_view bytes;
};

// The files of web/, generated at build time.
const std::vector<EmbeddedFile>& embeddedWebFiles();

using WebRequest = boost::beast::http::request<boost::beast::http::empty_body>;
using WebResponse = boost::beast::http::response<boost::beast::http::string_body>;

class WebFiles {
public:
    // `root` empty: the built-in files. Otherwise the files of the same names in that folder; throws
    // std::runtime_error when it holds no index.html.
    explicit WebFiles(std::string root = {});

    // The whole answer to one request; `secure` says whether the page came over TLS (its WebSocket is
    // then wss://).
    WebResponse respond(const WebRequest& request, bool secure) const;

    static std::string_view contentType(std::string_view name);

private:
    std::string _root;
};

} // namespace nevlor::signal
