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
    ContactRow(Contacts* list, const QString& id);

    // `key` stands for everything the row shows apart from the online state.
    bool shows(const QString& key, std::optional<bool> online) const { return key == _key && online == _shownOnline; }
    void set(const Contact& contact, const QString& key, const QString& details, std::optional<bool> online,
             const AppLocalizations& l);

    QMenu* menu() const { return _menu; }

private:
    QPixmap hollowDot() const;
    void _connectTo(Contacts* list);
    void _removeFrom(Contacts* list);

    QString _id;
    std::optional<Contact> _contact;
    QString _key;
    std::optional<bool> _shownOnline;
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
