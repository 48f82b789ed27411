#include "server/greeting.h"

#include "server/json_member.h"
#include "server/log.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

namespace nevlor::signal {

namespace {

using Json = nlohmann::ordered_json;
using Signature = std::array<unsigned char, 64>;

constexpr std::string_view context = "nevlor-hello-v1";
const std::string welcome = R"({"type":"welcome"})";

bool verify(const PublicKey& key, const std::string& message, const Signature& signature)
{
    EVP_PKEY* publicKey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    EVP_MD_CTX* verifier = EVP_MD_CTX_new();
    const bool valid = publicKey && verifier &&
                       EVP_DigestVerifyInit(verifier, nullptr, nullptr, nullptr, publicKey) == 1 &&
                       EVP_DigestVerify(verifier, signature.data(), signature.size(),
                                        reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(verifier);
    EVP_PKEY_free(publicKey);
    ERR_clear_error(); // a refused signature leaves its reason in the thread's error queue
    return valid;
}

void refuse(Peer& peer, Metrics& metrics)
{
    metrics.count(Metrics::boundElsewhere);
    peer.close(boundElsewhereCode, boundElsewhereReason);
}

void unavailable(Peer& peer, Metrics& metrics)
{
    metrics.count(Metrics::unavailable);
    peer.close(unavailableCode, unavailableReason);
}

} // namespace

std::string encodeBase64(const unsigned char* data, std::size_t size)
{
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(size));
    out.resize(std::size_t(written));
    return out;
}

bool decodeBase64(const std::string& text, unsigned char* out, std::size_t size)
{
    if (text.size() != 4 * ((size + 2) / 3))
        return false;
    std::vector<unsigned char> decoded(text.size() / 4 * 3);
    const int length =
        EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (length != int(decoded.size()))
        return false;
    // EVP_DecodeBlock skips white space and does not check padding or the unused bits of the last
    // character: only the one canonical text of these bytes is accepted.
    if (encodeBase64(decoded.data(), size) != text)
        return false;
    std::memcpy(out, decoded.data(), size);
    return true;
}

Greeting::Greeting(Relay& relay, Bindings& bindings)
    : _relay(relay)
    , _bindings(bindings)
{}

std::string Greeting::signedBytes(Number number, const Nonce& nonce)
{
    std::string bytes(context);
    bytes += '\0';
    bytes += formatNumber(number);
    bytes += '\0';
    bytes.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
    return bytes;
}

void Greeting::onHello(Peer& peer, const Json& message)
{
    if (peer.challenge)
        return; // a challenge is answered by its proof, or not at all
    const std::string* id = stringMember(message, "id");
    const auto number = id ? parseNumber(*id) : std::nullopt;
    if (!number)
        return;
    auto key = message.find("key");
    if (key == message.end())
        return plainHello(peer, *number);

    auto challenge = std::make_unique<Challenge>();
    challenge->number = *number;
    if (!key->is_string() ||
        !decodeBase64(key->get_ref<const std::string&>(), challenge->key.data(), challenge->key.size()))
        return;
    if (RAND_bytes(challenge->nonce.data(), int(challenge->nonce.size())) != 1) {
        logLine("no random bytes for a challenge");
        return;
    }
    peer.send(R"({"type":"challenge","nonce":")" + encodeBase64(challenge->nonce.data(), challenge->nonce.size()) +
              "\"}");
    peer.challenge = std::move(challenge);
}

void Greeting::plainHello(Peer& peer, Number number)
{
    peer.hold();
    _bindings.check(number, [this, self = peer.shared_from_this(), number](Bindings::Holder holder) {
        self->post([this, self, number, holder] {
            if (holder == Bindings::Holder::failed)
                return unavailable(*self, _relay.metrics());
            if (holder == Bindings::Holder::someKey || !_relay.greet(*self, number, false))
                return refuse(*self, _relay.metrics());
            _relay.metrics().count(Metrics::keyless);
            _relay.welcomed(*self, number);
            self->resume();
        });
    });
}

void Greeting::onProof(Peer& peer, const Json& message)
{
    if (!peer.challenge)
        return;
    const Challenge challenge = *peer.challenge;
    peer.challenge.reset(); // one proof per challenge
    const std::string* text = stringMember(message, "sig");
    Signature signature;
    if (!text || !decodeBase64(*text, signature.data(), signature.size()) ||
        !verify(challenge.key, signedBytes(challenge.number, challenge.nonce), signature))
        return refuse(peer, _relay.metrics());
    if (_relay.heldWithoutKey(challenge.number, peer)) {
        logLine("%s: proof refused: a connection without a key speaks for it now",
                formatNumber(challenge.number).c_str());
        _relay.metrics().count(Metrics::inUseWithoutKey);
        return peer.close(inUseWithoutKeyCode, inUseWithoutKeyReason);
    }

    peer.hold();
    const auto now = SourceLimits::Clock::now();
    auto& limits = _relay.limits();
    if (limits.bindingsByKey.available(challenge.key, 1, now) >= 1 &&
        limits.bindingsBySource.available(peer.source, 1, now) >= 1)
        return claim(peer, challenge.number, challenge.key);
    // No new binding may be made now by this key or from this source: only a number the key holds already
    // goes on (the same computer coming back), so the store is asked first.
    _bindings.check(challenge.number, [this, self = peer.shared_from_this(), challenge](Bindings::Holder holder) {
        self->post([this, self, challenge, holder] {
            if (holder == Bindings::Holder::failed)
                return unavailable(*self, _relay.metrics());
            if (holder == Bindings::Holder::none) {
                logLine("%s from %s: not bound: too many new bindings by this key or from this source",
                        formatNumber(challenge.number).c_str(), self->source.text().c_str());
                _relay.metrics().count(Metrics::tooManyBindings);
                _relay.metrics().count(Metrics::bindingsKeyOrSource);
                return self->close(tooManyBindingsCode, tooManyBindingsReason);
            }
            claim(*self, challenge.number, challenge.key);
        });
    });
}

void Greeting::claim(Peer& peer, Number number, const PublicKey& key)
{
    _bindings.claim(number, key, [this, self = peer.shared_from_this(), number, key](Bindings::Claim claim) {
        self->post([this, self, number, key, claim] {
            switch (claim) {
            case Bindings::Claim::failed: return unavailable(*self, _relay.metrics());
            case Bindings::Claim::refused: return refuse(*self, _relay.metrics());
            case Bindings::Claim::heldWithoutKey:
                logLine("%s: proof refused: a connection without a key speaks for it on another node",
                        formatNumber(number).c_str());
                _relay.metrics().count(Metrics::inUseWithoutKey);
                return self->close(inUseWithoutKeyCode, inUseWithoutKeyReason);
            case Bindings::Claim::bound: {
                logLine("%s is bound to a key now", formatNumber(number).c_str());
                const auto now = SourceLimits::Clock::now();
                _relay.limits().bindingsByKey.take(key, 1, now);
                _relay.limits().bindingsBySource.take(self->source, 1, now);
                Metrics::count(_relay.metrics().newBindings);
                [[fallthrough]];
            }
            case Bindings::Claim::known:
                _relay.greet(*self, number, true);
                _relay.metrics().count(Metrics::proven);
                self->send(welcome);
                _relay.welcomed(*self, number);
                self->resume();
            }
        });
    });
}

} // namespace nevlor::signal
