// The signalling server's greeting (hello, challenge, proof) and the relay behind it, fed frames from several
// connections at once: nothing crashes, leaks or trips a sanitizer, and no connection ever speaks for a
// number without the right: a number bound to a key is spoken for only by a connection that proved that
// key, "welcome" comes only after a valid proof, and only valid proofs bind.
//
// The input is split into lines. A line that starts with byte 0x01 is a command (its second byte picks it,
// a third one where it needs an argument); every other line is one text frame from the current connection.
// The fuzzer cannot sign, so the commands sign for it with three fixed keys whose public halves are in the
// dictionary.
#include "server/greeting.h"
#include "server/bindings.h"
#include "server/relay.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

using namespace nevlor::signal;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "greeting rule broken: %s\n", what);
    std::abort();
}

const std::string welcomeFrame = R"({"type":"welcome"})";

// A connection as the server's would behave: posted tasks wait for the harness to run them, and nothing is
// sent or run once it closed.
class FakePeer final : public Peer {
public:
    void send(std::string text) override
    {
        if (closed)
            return;
        if (text == welcomeFrame) {
            if (validProofs.empty())
                fail("welcome without a valid proof");
            welcomedFor = validProofs.front();
            validProofs.pop_front();
        }
        if (text.find("\"challenge\"") != std::string::npos)
            ++challenges;
    }
    void deliver(std::string) override {}
    void closeReplaced(Number replaced) override
    {
        if (number == replaced)
            close(4000, "replaced");
    }
    void close(std::uint16_t code, const char*) override
    {
        if (!closed)
            closeCode = code;
        closed = true;
    }
    void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void hold() override { held = true; }
    void resume() override { held = false; }

    bool closed = false;
    std::uint16_t closeCode = 0;
    bool held = false;
    int challenges = 0;
    std::deque<std::function<void()>> tasks;
    // The numbers of the proofs that verify which the harness sent and that no welcome answered yet.
    std::deque<Number> validProofs;
    std::optional<Number> welcomedFor;
};

constexpr std::array<Number, 4> numbers = {123456789, 555000111, 987654321, 100000000};

struct Signer {
    EVP_PKEY* key;
    PublicKey publicKey;
};

std::array<Signer, 3>& signers()
{
    static std::array<Signer, 3> keys = [] {
        std::array<Signer, 3> made{};
        for (std::size_t i = 0; i < made.size(); ++i) {
            unsigned char seed[32];
            std::memset(seed, int(0x11 * (i + 1)), sizeof seed);
            made[i].key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
            std::size_t size = made[i].publicKey.size();
            if (!made[i].key || EVP_PKEY_get_raw_public_key(made[i].key, made[i].publicKey.data(), &size) != 1)
                fail("no fixed key");
        }
        return made;
    }();
    return keys;
}

std::string sign(const Signer& signer, const std::string& message)
{
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestSignInit(context, nullptr, nullptr, nullptr, signer.key) != 1 ||
        EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        fail("signing failed");
    EVP_MD_CTX_free(context);
    return encodeBase64(signature, size);
}

class Harness {
public:
    Harness()
        : _relay(_bindings, 65536)
    {
        for (auto& peer : _peers)
            peer = std::make_shared<FakePeer>();
    }
    ~Harness()
    {
        for (auto& peer : _peers) {
            peer->tasks.clear(); // they hold their connection
            _relay.onClosed(*peer);
        }
    }

    void frame(std::string_view text)
    {
        if (current().held)
            drain(); // a held connection reads again only once its loop has run the answer
        _relay.onText(current(), text);
        check();
    }

    void command(unsigned char which, unsigned char argument)
    {
        switch (which % 7) {
        case 0: _current = argument % _peers.size(); break;
        case 1: // the client goes away
            current().close(1000, "");
            check();
            break;
        case 2: { // a hello with one of the fixed keys
            const Signer& signer = signers()[argument % signers().size()];
            const Number number = numbers[(argument / 3) % numbers.size()];
            frame(R"({"type":"hello","id":")" + formatNumber(number) + R"(","key":")" +
                  encodeBase64(signer.publicKey.data(), signer.publicKey.size()) + "\"}");
            break;
        }
        case 3: { // the proof the harness can sign for the pending challenge
            if (current().held)
                drain();
            FakePeer& peer = current();
            if (!peer.challenge)
                break;
            const Signer* signer = nullptr;
            for (const Signer& s : signers())
                if (s.publicKey == peer.challenge->key)
                    signer = &s;
            if (!signer)
                break;
            const Number number = argument & 1 ? numbers[argument / 2 % numbers.size()] : peer.challenge->number;
            const std::string proof = R"({"type":"proof","sig":")" +
                                      sign(*signer, Greeting::signedBytes(number, peer.challenge->nonce)) + "\"}";
            const bool valid = number == peer.challenge->number;
            if (valid) {
                _signed.insert(number);
                peer.validProofs.push_back(number);
            }
            _relay.onText(peer, proof);
            check();
            if (!valid && !peer.closed)
                fail("a proof for another number was not refused");
            break;
        }
        case 4: frame(R"({"type":"hello","id":")" + formatNumber(numbers[argument % numbers.size()]) + "\"}"); break;
        case 5: // presence, which only a greeted connection gets answered
            frame(R"({"type":"presence","ids":["123456789","555000111","987654321","100000000"]})");
            break;
        case 6: drain(); break;
        }
    }

private:
    FakePeer& current()
    {
        auto& slot = _peers[_current];
        if (slot->closed) {
            slot->tasks.clear();
            _relay.onClosed(*slot);
            slot = std::make_shared<FakePeer>(); // the client connects again
        }
        return *slot;
    }

    // Runs what the bindings' answers posted, as the connections' loops would; none is left holding.
    void drain()
    {
        for (bool ran = true; ran;) {
            ran = false;
            for (auto& peer : _peers) {
                while (!peer->tasks.empty()) {
                    auto task = std::move(peer->tasks.front());
                    peer->tasks.pop_front();
                    if (!peer->closed)
                        task();
                    ran = true;
                }
            }
        }
        for (auto& peer : _peers)
            if (!peer->closed && peer->held)
                fail("a connection left holding its reads");
        check();
        // Once every answer has been acted on: a connection that greeted a number before it was bound may
        // keep it until the binding's own greeting replaces it, but not longer.
        for (Number number : numbers) {
            bool bound = false;
            _bindings.check(number, [&](Bindings::Holder answer) { bound = answer == Bindings::Holder::someKey; });
            for (auto& peer : _peers)
                if (bound && !peer->closed && peer->number == number && peer->welcomedFor != number)
                    fail("a bound number spoken for without its key");
        }
    }

    // What must hold at any moment, whatever is still pending.
    void check()
    {
        for (auto& peer : _peers)
            if (peer->closed)
                _relay.onClosed(*peer);
        for (Number number : numbers) {
            Bindings::Holder holder = Bindings::Holder::failed;
            _bindings.check(number, [&](Bindings::Holder answer) { holder = answer; });
            if (holder == Bindings::Holder::failed)
                fail("memory bindings failed");
            if (holder == Bindings::Holder::someKey && !_signed.count(number))
                fail("a number bound without a valid proof");
        }
    }

    MemoryBindings _bindings;
    Relay _relay;
    std::array<std::shared_ptr<FakePeer>, 3> _peers;
    std::size_t _current = 0;
    std::set<Number> _signed;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Harness harness;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at <= all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string_view::npos)
            end = all.size();
        const std::string_view line = all.substr(at, end - at);
        if (!line.empty() && line[0] == '\x01')
            harness.command(line.size() > 1 ? static_cast<unsigned char>(line[1]) : 0,
                            line.size() > 2 ? static_cast<unsigned char>(line[2]) : 0);
        else
            harness.frame(line);
        at = end + 1;
    }
    return 0;
}
