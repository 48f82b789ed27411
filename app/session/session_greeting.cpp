#include "app/session/session_greeting.h"

#include "app/session/own_key.h"

namespace nevlor {

namespace {

constexpr char context[] = "nevlor-hello-v1";
constexpr qsizetype nonceSize = 32;

} // namespace

Json helloMessage(const QString& number, const OwnKey* key)
{
    Json hello{{"type", "hello"}, {"id", number.toStdString()}};
    if (key)
        hello["key"] = key->publicKey().toBase64().toStdString();
    return hello;
}

QByteArray helloSignedBytes(const QString& number, const QByteArray& nonce)
{
    QByteArray bytes(context);
    bytes += '\0';
    bytes += number.toLatin1();
    bytes += '\0';
    bytes += nonce;
    return bytes;
}

std::optional<Json> proofMessage(const Json& challenge, const QString& number, const OwnKey& key)
{
    const auto it = challenge.find("nonce");
    if (it == challenge.end() || !it->is_string())
        return std::nullopt;
    const auto& text = it->get_ref<const std::string&>();
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != nonceSize)
        return std::nullopt;
    const QByteArray signature = key.sign(helloSignedBytes(number, decoded.decoded));
    if (signature.isEmpty())
        return std::nullopt;
    return Json{{"type", "proof"}, {"sig", signature.toBase64().toStdString()}};
}

} // namespace nevlor
