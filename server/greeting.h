// How a connection comes to speak for a number.
//
//   client: {"type":"hello","id":N}            a number no key holds: greeted at once, as before keys
//   client: {"type":"hello","id":N,"key":K}    K: the raw 32-byte Ed25519 public key, base64
//   server: {"type":"challenge","nonce":C}     C: 32 random bytes, base64
//   client: {"type":"proof","sig":S}           S: the Ed25519 signature of signedBytes(N, C), base64
//   server: {"type":"welcome"}                 N is bound to K if it was free; the connection speaks for N
//
// A proof that does not verify, a key that is not the number's, or a plain hello for a number that a key
// holds closes the connection with 4001; a valid proof for a number that a live keyless connection speaks
// for closes it with 4002 and binds nothing. Base64 is RFC 4648 with padding, nothing else accepted. The
// connection reads nothing further while the bindings answer, so that frames sent right after a hello are
// handled after it, in order.
#pragma once

#include "server/bindings.h"
#include "server/relay.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace nevlor::signal {

using Nonce = std::array<unsigned char, 32>;

// A "hello" with "key" that waits for its "proof".
struct Challenge {
    Number number;
    PublicKey key;
    Nonce nonce;
};

// The close of a connection that speaks for a number it does not hold the key of.
constexpr std::uint16_t boundElsewhereCode = 4001;
constexpr const char* boundElsewhereReason = "number bound to another key";
// The close of a connection that proves a number which a live connection without a key speaks for: the
// keyless user keeps it. The prover's app tries again later, as after any other close, and succeeds once that
// connection has gone (the same computer's older app, replaced by one with keys, closes first).
constexpr std::uint16_t inUseWithoutKeyCode = 4002;
constexpr const char* inUseWithoutKeyReason = "number in use by a connection without a key";
// The close of a connection whose proof would bind one more number than its key or its source may bind now.
// The app tries again later, as after any other close; its own number, once bound, is never limited.
constexpr std::uint16_t tooManyBindingsCode = 4003;
constexpr const char* tooManyBindingsReason = "too many new numbers bound from here; try again later";
// The close of a connection whose greeting the bindings could not answer.
constexpr std::uint16_t unavailableCode = 1011;
constexpr const char* unavailableReason = "bindings unavailable";

class Greeting {
public:
    Greeting(Relay& relay, Bindings& bindings);

    // A "hello" or a "proof" from `peer`, on its loop.
    void onHello(Peer& peer, const nlohmann::ordered_json& message);
    void onProof(Peer& peer, const nlohmann::ordered_json& message);

    // What a proof signs: the bytes of "nevlor-hello-v1", a zero byte, the nine digits of the number, a zero
    // byte, and the 32 bytes of the nonce (58 bytes).
    static std::string signedBytes(Number number, const Nonce& nonce);

private:
    void plainHello(Peer& peer, Number number);
    // Binds (or finds bound) `number` to `key` and greets `peer`, which is held meanwhile.
    void claim(Peer& peer, Number number, const PublicKey& key);

    Relay& _relay;
    Bindings& _bindings;
};

// Strict base64 (RFC 4648, with padding) of exactly `size` bytes into `out`: false for any other text.
bool decodeBase64(const std::string& text, unsigned char* out, std::size_t size);
std::string encodeBase64(const unsigned char* data, std::size_t size);

} // namespace nevlor::signal
