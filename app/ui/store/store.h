// The local store: saved contacts with their folders, blocked numbers, the interface language and the
// first-run flags. Every changing operation updates memory, emits `changed`, and rewrites the whole file
// before it returns (write-through; there is no separate save).
//
// The file is replaced atomically (a temporary file in the same folder, then a rename), so a crash or a full
// disk never leaves a truncated store. A file that could not be read completely is copied aside, as
// ".nevlor.json.bad-<time>", before the first save replaces it.
#pragma once

#include "store_file.h"

#include <QObject>

#include <memory>

namespace nevlor {

class Store : public QObject {
    Q_OBJECT
public:
    // The store of the file at `path`, loaded at once. A missing or unreadable file gives the defaults.
    explicit Store(QString path, QObject* parent = nullptr);

    // The store in the home folder: HOME, else USERPROFILE, else the current folder.
    static std::unique_ptr<Store> home();
    static QString homeFolder();
    static QString homePath();

    const QString& path() const { return _path; }

    // Snapshots: later changes never alter a list handed out earlier.
    QList<Contact> contacts() const { return _data.contacts; }
    QStringList blocked() const { return _data.blocked; }
    // The folder names in use, sorted without regard to letter case.
    QStringList folders() const;

    bool welcomed() const { return _data.welcomed; }
    bool greeted() const { return _data.greeted; }
    bool configuring() const { return _data.configuring; }
    std::optional<QString> language() const { return _data.language; }

    // Records an access to `number` now: keeps the user's name and folder, takes the reported host (when given)
    // and system (as given), and moves the contact to the top.
    void seen(const QString& number, const std::optional<QString>& host, std::optional<bool> mac,
              std::optional<Os> os = std::nullopt);
    // Inserts the contact or replaces the one with the same id, then orders the list by `at`, newest first.
    void saveContact(const Contact& contact);
    // Remembers the monitor of `number`'s computer last chosen to be shown; nothing for a number not saved.
    void rememberMonitor(const QString& number, const QString& monitor);
    void removeContact(const QString& number);
    // Moves every contact of folder `from` into `to`, or out of any folder when `to` is none.
    void renameFolder(const QString& from, const std::optional<QString>& to);
    void block(const QString& number);
    void unblock(const QString& number);
    void setLanguage(const std::optional<QString>& language);
    void setWelcomed();
    void setGreeted();
    void setConfiguring(bool configuring);

Q_SIGNALS:
    // After every change, before the file is written.
    void changed();

private:
    void _save();
    bool _keepDamagedCopy();

    QString _path;
    StoreData _data;
    bool _damaged = false; // the file on disk holds more than _data: copy it aside before replacing it
};

} // namespace nevlor
