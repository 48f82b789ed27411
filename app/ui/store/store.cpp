#include "store.h"

#include "app/session/clock.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace nevlor {

Store::Store(QString path, QObject* parent)
    : QObject(parent)
    , _path(std::move(path))
{
    QFile file(_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        _damaged = true; // unreadable: never replace what we could not look at without a copy
        return;
    }
    auto decoded = decodeStore(file.readAll());
    _data = std::move(decoded.data);
    _damaged = decoded.damaged || file.error() != QFileDevice::NoError;
}

QString Store::homeFolder()
{
    for (const char* name : {"HOME", "USERPROFILE"})
        if (qEnvironmentVariableIsSet(name))
            return qEnvironmentVariable(name);
    return QStringLiteral(".");
}

QString Store::homePath()
{
#ifdef Q_OS_WIN
    return homeFolder() + QStringLiteral("\\.nevlor.json");
#else
    return homeFolder() + QStringLiteral("/.nevlor.json");
#endif
}

std::unique_ptr<Store> Store::home() { return std::make_unique<Store>(homePath()); }

QStringList Store::folders() const
{
    QStringList names;
    for (const Contact& contact : _data.contacts)
        if (contact.folder && !names.contains(*contact.folder))
            names.append(*contact.folder);
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return names;
}

void Store::seen(const QString& number, const std::optional<QString>& host, std::optional<bool> mac,
                 std::optional<Os> os)
{
    const auto found =
        std::find_if(_data.contacts.cbegin(), _data.contacts.cend(), [&](const Contact& c) { return c.id == number; });
    const bool known = found != _data.contacts.cend();
    Contact contact;
    contact.id = number;
    contact.name = known ? found->name : std::nullopt;
    contact.host = host ? host : (known ? found->host : std::nullopt);
    contact.mac = mac;
    contact.os = os;
    contact.folder = known ? found->folder : std::nullopt;
    contact.monitor = known ? found->monitor : std::nullopt;
    contact.at = Clock::instance().now();
    saveContact(contact);
}

void Store::rememberMonitor(const QString& number, const QString& monitor)
{
    for (Contact& contact : _data.contacts)
        if (contact.id == number && contact.monitor != monitor) {
            contact.monitor = monitor;
            _save();
            return;
        }
}

void Store::saveContact(const Contact& contact)
{
    QList<Contact> list{contact};
    for (const Contact& other : _data.contacts)
        if (other.id != contact.id)
            list.append(other);
    // Newest first; undated contacts count as the epoch, after every accessed one; the sort is
    // stable. Each key is computed once: turning a local time into an instant is not cheap.
    std::vector<std::pair<qint64, qsizetype>> order;
    order.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        order.emplace_back(list[i].at ? list[i].at->toMSecsSinceEpoch() : qint64{0}, i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<Contact> sorted;
    sorted.reserve(list.size());
    for (const auto& [when, index] : order)
        sorted.append(std::move(list[index]));
    _data.contacts = std::move(sorted);
    _save();
}

void Store::removeContact(const QString& number)
{
    QList<Contact> list;
    for (const Contact& contact : _data.contacts)
        if (contact.id != number)
            list.append(contact);
    _data.contacts = std::move(list);
    _save();
}

void Store::renameFolder(const QString& from, const std::optional<QString>& to)
{
    QList<Contact> list;
    for (Contact contact : _data.contacts) {
        if (contact.folder == from)
            contact.folder = to;
        list.append(std::move(contact));
    }
    _data.contacts = std::move(list);
    _save();
}

void Store::block(const QString& number)
{
    if (!_data.blocked.contains(number)) {
        QStringList blocked = _data.blocked;
        blocked.append(number);
        _data.blocked = std::move(blocked);
    }
    _save();
}

void Store::unblock(const QString& number)
{
    QStringList blocked = _data.blocked;
    blocked.removeAll(number);
    _data.blocked = std::move(blocked);
    _save();
}

void Store::setLanguage(const std::optional<QString>& language)
{
    _data.language = language;
    _save();
}

void Store::setWelcomed()
{
    _data.welcomed = true;
    _save();
}

void Store::setGreeted()
{
    _data.greeted = true;
    _save();
}

void Store::setConfiguring(bool configuring)
{
    _data.configuring = configuring;
    _save();
}

// Keeps a file that was read only in part (or not at all) as ".nevlor.json.bad-<time>" beside it: a copy,
// or, when the file cannot be read, the file itself moved aside.
bool Store::_keepDamagedCopy()
{
    QFile file(_path);
    if (!file.exists())
        return true; // gone meanwhile: nothing left to keep
    const QString stem =
        _path + QStringLiteral(".bad-") + Clock::instance().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = stem;
    for (int n = 2; QFile::exists(copy); ++n)
        copy = stem + QLatin1Char('-') + QString::number(n);
    if (file.copy(copy))
        return true;
    // A file this user cannot read cannot be copied, but moving it aside needs only the folder.
    if (QFile::rename(_path, copy))
        return true;
    qDebug().noquote() << QStringLiteral("não gravou ") + _path + QStringLiteral(": ") + file.errorString();
    return false;
}

void Store::_save()
{
    Q_EMIT changed();

    // Until the old content is safe, the file is not replaced; the change stays in memory.
    if (_damaged) {
        if (!_keepDamagedCopy())
            return;
        _damaged = false;
    }

    QSaveFile file(_path);
    const QByteArray text = encodeStore(_data);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        qDebug().noquote() << QStringLiteral("não gravou ") + _path + QStringLiteral(": ") + file.errorString();
}

} // namespace nevlor
