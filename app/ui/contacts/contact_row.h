// One row of the contacts list: the system's icon, the title and its details, the online state,
// Connect and a menu with Edit and Remove. The list reuses a row by number across rebuilds.
#pragma once

#include "app/session/os.h"
#include "app/ui/store/contact.h"

#include <QWidget>

#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace nevlor {

class AppLocalizations;
class Contacts;
class ElidedLabel;

// The system's name as the list shows it.
QString systemText(Os system, const AppLocalizations& l);

class ContactRow : public QWidget {
public:
    // What a row shows, apart from the texts made from it: rows whose values are equal look the same.
    struct Shown {
        Contact contact;
        std::optional<bool> online; // none while presence is not known
        bool folderView = false;    // a folder is being viewed: the details leave the folder out
        QString language;
        qint64 day = 0;       // today, as a Julian day: the last access is said relative to it
        bool blocked = false; // its number is blocked here: no Connect

        friend bool operator==(const Shown&, const Shown&) = default;
    };

    ContactRow(Contacts* list, const QString& id);

    bool shows(const Shown& shown) const { return _shown == shown; }
    // `details`: the line under the title, made from `shown`.
    void set(const Shown& shown, const QString& details, const AppLocalizations& l);

    QMenu* menu() const { return _menu; }

private:
    QPixmap hollowDot() const;
    void _connectTo(Contacts* list);
    void _removeFrom(Contacts* list);

    QString _id;
    std::optional<Shown> _shown;
    QLabel* _icon;
    ElidedLabel* _title;
    ElidedLabel* _details;
    QLabel* _dot;
    QLabel* _state;
    QPushButton* _connect;
    QToolButton* _menuButton;
    QMenu* _menu;
    QAction* _edit;
    QAction* _remove;
};

} // namespace nevlor
