#include "server/tls_context.h"

#include <openssl/ssl.h>

#include <fstream>
#include <stdexcept>

namespace nevlor::signal {

namespace ssl = boost::asio::ssl;

TlsContext::TlsContext(std::string certificateFile, std::string keyFile)
    : _certificateFile(std::move(certificateFile))
    , _keyFile(std::move(keyFile))
    , _current(load())
{}

std::shared_ptr<ssl::context> TlsContext::current() const
{
    std::lock_guard lock(_mutex);
    return _current;
}

void TlsContext::reload()
{
    auto fresh = load(); // outside the lock: new connections go on meanwhile
    std::lock_guard lock(_mutex);
    _current = std::move(fresh);
}

std::shared_ptr<ssl::context> TlsContext::load() const
{
    for (const auto& file : {_certificateFile, _keyFile})
        if (!std::ifstream(file))
            throw std::runtime_error("cannot read " + file);
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    // Idle TLS connections give back OpenSSL's record buffers.
    SSL_CTX_set_mode(context->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    boost::system::error_code ec;
    context->use_certificate_chain_file(_certificateFile, ec);
    if (ec)
        throw std::runtime_error("cannot load the certificate " + _certificateFile + ": " + ec.message());
    context->use_private_key_file(_keyFile, ssl::context::pem, ec);
    if (ec)
        throw std::runtime_error("cannot load the private key " + _keyFile + ": " + ec.message());
    // A key that belongs to another certificate would only show at the first handshake.
    if (SSL_CTX_check_private_key(context->native_handle()) != 1)
        throw std::runtime_error("the private key " + _keyFile + " does not belong to the certificate " +
                                 _certificateFile);
    return context;
}

} // namespace nevlor::signal
