#include "app/session/own_key.h"

#include "app/session/clock.h"
#include "app/session/number.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace nevlor {

namespace {

constexpr qint64 maxKeyFileSize = 16 * 1024; // a PEM Ed25519 key is 119 bytes

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// Never asks for a passphrase: an encrypted key file is not this app's, and reads as damaged.
int noPassphrase(char*, int, int, void*) { return 0; }

// Moves a key file that cannot be used out of the way, as the store does with a damaged file.
void keepAside(const QString& path)
{
    const QString stem =
        path + QStringLiteral(".bad-") + Clock::instance().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFile::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, aside))
        qWarning().noquote() << "não moveu a chave danificada" << path;
}

// A key file that the group or others may read or write (copied in by hand, or made by an older tool) is
// made the owner's only before it is used: anyone who reads it could speak for this number.
void keepPrivate(const QFile& file)
{
#ifndef Q_OS_WIN
    struct stat status {};
    if (::fstat(file.handle(), &status) != 0 || (status.st_mode & 077) == 0)
        return;
    const QString mode = QString::number(status.st_mode & 0777, 8);
    if (::fchmod(file.handle(), 0600) == 0)
        qWarning().noquote() << QStringLiteral(
                                    "a chave %1 era acessível a outros (modo %2): agora só o dono a lê (600)")
                                    .arg(file.fileName(), mode);
    else
        qWarning().noquote() << QStringLiteral("a chave %1 é acessível a outros (modo %2) e não pôde ser protegida")
                                    .arg(file.fileName(), mode);
#else
    (void)file;
#endif
}

} // namespace

OwnKey::OwnKey(EVP_PKEY* key)
    : _key(key)
{}

OwnKey::~OwnKey() { EVP_PKEY_free(_key); }

std::shared_ptr<const OwnKey> OwnKey::generate()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        qFatal("no Ed25519 key from OpenSSL"); // the system's generator failed: nothing can be signed
    return std::make_shared<const OwnKey>(key);
}

std::shared_ptr<const OwnKey> OwnKey::fromPem(const QByteArray& pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr;
    ERR_clear_error();
    if (!key)
        return nullptr;
    if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return std::make_shared<const OwnKey>(key);
}

QByteArray OwnKey::toPem() const
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), _key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    QByteArray pem(data, size);
    OPENSSL_cleanse(data, size_t(size));
    return pem;
}

QByteArray OwnKey::publicKey() const
{
    QByteArray raw(32, '\0');
    size_t size = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(_key, reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 || size != 32)
        return {};
    return raw;
}

QByteArray OwnKey::sign(const QByteArray& message) const
{
    QByteArray signature(64, '\0');
    size_t size = size_t(signature.size());
    EVP_MD_CTX* signer = EVP_MD_CTX_new();
    const bool signed_ =
        signer && EVP_DigestSignInit(signer, nullptr, nullptr, nullptr, _key) == 1 &&
        EVP_DigestSign(signer, reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) == 1;
    EVP_MD_CTX_free(signer);
    ERR_clear_error();
    if (!signed_ || size != 64)
        return {};
    return signature;
}

QString ownKeyPath()
{
    const QString idPath = myIdPath();
    // The same folder and separator as the number's file.
    return idPath.left(idPath.size() - qsizetype(qstrlen(".nevlor_id"))) + QStringLiteral(".nevlor_key");
}

bool _writeKeyFile(const QString& path, const OwnKey& key)
{
    QByteArray pem = key.toPem();
    if (pem.isEmpty())
        return false;
    // QTemporaryFile creates its file with mode 0600 from the start (QSaveFile would create a new file
    // readable by others until its permissions are set); the rename then replaces the old file in one step.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    bool written = file.open() && file.write(pem) == pem.size() && file.flush();
    OPENSSL_cleanse(pem.data(), size_t(pem.size()));
#ifndef Q_OS_WIN
    written = written && ::fsync(file.handle()) == 0;
#endif
    if (!written)
        return false;
    file.close();
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(), QFile::encodeName(path).toStdString(),
                            error);
    if (error)
        return false;
    file.setAutoRemove(false); // it is the key file now
    return true;
}

Identity loadIdentity()
{
    const QString path = ownKeyPath();
    std::shared_ptr<const OwnKey> key;
    bool lost = false;
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.size() <= maxKeyFileSize) {
            keepPrivate(file);
            QByteArray pem = file.readAll();
            key = OwnKey::fromPem(pem);
            OPENSSL_cleanse(pem.data(), size_t(pem.size()));
        }
        if (!key) {
            file.close();
            keepAside(path);
            lost = true;
        }
    }
    if (!key) {
        key = OwnKey::generate();
        if (!_writeKeyFile(path, *key))
            qWarning().noquote() << "não gravou a chave em" << path; // the key then serves this run only
    }
    return Identity{lost ? newMyId() : loadMyId(), key, lost};
}

} // namespace nevlor
