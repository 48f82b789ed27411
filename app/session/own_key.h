// This computer's Ed25519 key: the signalling server binds the own number to it, and from then on lets
// only the holder of the private key speak for that number. The private key lives in ".nevlor_key" beside
// ".nevlor_id" (PKCS#8 PEM, mode 0600) and never leaves the computer; it is never logged or shown.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace nevlor {

class OwnKey {
public:
    // A new key pair from the system's secure generator.
    static std::shared_ptr<const OwnKey> generate();
    // The key of a PEM text (unencrypted PKCS#8 of an Ed25519 key); none for anything else.
    static std::shared_ptr<const OwnKey> fromPem(const QByteArray& pem);

    explicit OwnKey(EVP_PKEY* key); // takes ownership
    ~OwnKey();
    OwnKey(const OwnKey&) = delete;
    OwnKey& operator=(const OwnKey&) = delete;

    QByteArray toPem() const;
    // The raw 32-byte public key.
    QByteArray publicKey() const;
    // The 64-byte Ed25519 signature of `message`.
    QByteArray sign(const QByteArray& message) const;

private:
    EVP_PKEY* _key;
};

// The path of the key file: the folder of myIdPath(), then ".nevlor_key".
QString ownKeyPath();

// This computer's number and key, as the app starts with them.
struct Identity {
    QString number;
    std::shared_ptr<const OwnKey> key;
    bool keyReplaced = false; // the key file was damaged: a new key, and so a new number, this start
};

// Reads the key, or makes one when the file is missing, and then the number (loadMyId). A key file that the
// group or others may read or write is first made 0600 (and a line logged). A key file that
// cannot be read as a key is moved aside as ".nevlor_key.bad-<time>" and replaced by a new key; the
// number is then new as well, since the server binds the old one to the lost key. A key that cannot be
// written serves this run only.
Identity loadIdentity();

// Writes `key` to `path` atomically, readable and writable by the owner only. False if it could not.
bool _writeKeyFile(const QString& path, const OwnKey& key);

} // namespace nevlor
