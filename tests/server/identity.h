// A computer's Ed25519 key for the greeting tests, made with OpenSSL, and the frames it greets with.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <stdexcept>
#include <string>

namespace nevlor::test {

inline std::string base64(const std::string& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(std::size_t(n));
    return out;
}

// Decodes canonical base64; gives "" for anything else (a test compares the length it expects).
inline std::string unbase64(const std::string& text)
{
    if (text.empty() || text.size() % 4)
        return "";
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0)
        return "";
    const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    out.resize(std::size_t(n) - padding);
    return out;
}

class Identity {
public:
    Identity()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &_key) != 1)
            throw std::runtime_error("cannot make an Ed25519 key");
        EVP_PKEY_CTX_free(context);
    }
    ~Identity() { EVP_PKEY_free(_key); }
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;

    // The raw 32-byte public key, base64.
    std::string publicKey() const
    {
        std::string raw(32, '\0');
        std::size_t size = raw.size();
        EVP_PKEY_get_raw_public_key(_key, reinterpret_cast<unsigned char*>(raw.data()), &size);
        return base64(raw);
    }

    std::string sign(const std::string& bytes) const
    {
        std::string signature(64, '\0');
        std::size_t size = signature.size();
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, _key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EVP_MD_CTX_free(context);
        return signature;
    }

    std::string hello(const std::string& number) const
    {
        return R"({"type":"hello","id":")" + number + R"(","key":")" + publicKey() + "\"}";
    }

    // The proof for a challenge's nonce (base64, as it came): the signature over "nevlor-hello-v1", 0, the
    // nine digits, 0 and the nonce's bytes.
    std::string proof(const std::string& number, const std::string& nonce) const
    {
        std::string bytes = "nevlor-hello-v1";
        bytes += '\0';
        bytes += number;
        bytes += '\0';
        bytes += unbase64(nonce);
        return R"({"type":"proof","sig":")" + base64(sign(bytes)) + "\"}";
    }

private:
    EVP_PKEY* _key = nullptr;
};

} // namespace nevlor::test
