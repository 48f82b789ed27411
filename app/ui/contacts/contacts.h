// The list of saved computers on the home screen: a header with search, the system and presence
// filter and the add button; a row of folder chips; and one row per contact that passes the
// search and the filters, with its last access, its online state, Connect and a menu.
#pragma once

#include "app/ui/store/store.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace nevlor {

class ContactRow;

class Contacts : public QWidget {
    Q_OBJECT
public:
    using Connect = std::function<void(const QString& number)>;

    // `online`: the numbers online now, or none while the signalling server is not reachable.
    Contacts(Store& store, Connect onConnect, std::optional<QSet<QString>> online, QWidget* parent = nullptr);
    ~Contacts() override;

    // Rebuilds from the store, the presence set and the texts in force.
    void setOnline(std::optional<QSet<QString>> online);
    void refresh();

    // The list's own filters.
    std::optional<QString> folderFilter() const { return _folderFilter; }
    std::optional<Os> systemFilter() const { return _systemFilter; }
    bool onlineOnly() const { return _onlineOnly; }
    void setFolderFilter(std::optional<QString> folder);
    void setSystemFilter(std::optional<Os> system);
    void setOnlineOnly(bool on);

    // Whether `contact` passes the search text and the filters.
    bool matches(const Contact& contact) const;

    // Opens the editor on `contact`, or an empty one to add a contact.
    void edit(const std::optional<Contact>& contact);
    void connectTo(const QString& number);
    // Removes the contact at once; a line above the list says so and offers Undo (with the keyboard).
    void remove(const QString& number);
    // Puts the contact removed last back, unless its number was saved again meanwhile.
    void undoRemove();
    void renameSelectedFolder();
    void ungroupSelectedFolder();

    // How many contacts of the store's list get an online state (those whose presence is asked).
    static constexpr int presenceLimit = 100;

private:
    void _buildFilterMenu();
    void _orderTabs();
    void _rebuildChips(const QStringList& folders, bool anyWithoutFolder);

    Store& _store;
    Connect _onConnect;
    std::optional<QSet<QString>> _online;
    std::optional<QString> _folderFilter;
    std::optional<Os> _systemFilter;
    bool _onlineOnly = false;

    QLabel* _title;
    QLineEdit* _search;
    QToolButton* _filter;
    QToolButton* _add;
    QWidget* _chips;
    QHBoxLayout* _chipLayout;
    QLabel* _empty;
    QWidget* _removedRow; // "... was removed from the contacts" and Undo
    QLabel* _removedText;
    QPushButton* _undo;
    std::optional<Contact> _removed;
    QVBoxLayout* _rows;
    QHash<QString, ContactRow*> _rowById;
    QList<ContactRow*> _shownRows; // in layout order
    // What the chip row was built from.
    struct Chips {
        QStringList folders;
        bool anyWithoutFolder = false;
        std::optional<QString> folderFilter;
        QString language;

        friend bool operator==(const Chips&, const Chips&) = default;
    };
    std::optional<Chips> _chipsShown;
};

} // namespace nevlor
