// The app's side of the greeting that proves this computer holds the key its number is bound to:
//
//   app:    {"type":"hello","id":N,"key":K}    K: the raw 32-byte Ed25519 public key, base64 with padding
//   server: {"type":"challenge","nonce":C}     C: 32 random bytes, base64
//   app:    {"type":"proof","sig":S}           S: the Ed25519 signature of helloSignedBytes(N, C), base64
//   server: {"type":"welcome"}                 the connection speaks for N from now on
//
// A server that knows no keys never challenges; the plain greeting then stands as it always did.
#pragma once

#include "app/session/media_steps.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace nevlor {

class OwnKey;

// The greeting, with "key" when there is one.
Json helloMessage(const QString& number, const OwnKey* key);

// The bytes a proof signs: "nevlor-hello-v1", a zero byte, the nine digits, a zero byte, the 32 nonce bytes.
QByteArray helloSignedBytes(const QString& number, const QByteArray& nonce);

// The "proof" answering `challenge`, or none when its "nonce" is not the base64 of 32 bytes.
std::optional<Json> proofMessage(const Json& challenge, const QString& number, const OwnKey& key);

} // namespace nevlor
