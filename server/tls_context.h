// The server's TLS settings: the certificate chain and its key, loaded from their files, and loaded again
// on request (SIGHUP) so that a renewed certificate takes effect without a restart. Open connections keep
// the certificate they started with; new ones get the new one.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace nevlor::signal {

class TlsContext {
public:
    // Throws std::runtime_error naming the file that cannot be read or loaded.
    TlsContext(std::string certificateFile, std::string keyFile);

    // The context that a new connection is made from. Safe from any thread.
    std::shared_ptr<boost::asio::ssl::context> current() const;

    // Loads both files again and uses them for new connections. On failure the current certificate stays
    // and std::runtime_error says why.
    void reload();

    const std::string& certificateFile() const { return _certificateFile; }

private:
    std::shared_ptr<boost::asio::ssl::context> load() const;

    const std::string _certificateFile;
    const std::string _keyFile;
    mutable std::mutex _mutex;
    std::shared_ptr<boost::asio::ssl::context> _current;
};

} // namespace nevlor::signal
