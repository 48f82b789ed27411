// The home screen: this computer's number, the entry that asks another computer for access, the
// saved contacts, the numbers blocked here, a banner while this computer is not set up to receive
// access, and a footer with the connection status and the language menu.
//
// The root screen keeps one Home while it is the main screen and calls setInputs() on every
// change of the session, the store or the system information; the pieces rebuild from the
// current values in place, so the typed number, the search text and the focus survive.
#pragma once

#include "app/session/phase.h"

#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace nevlor {

class Contacts;
class HomeAccess;
class HomeBlocked;
class HomeFooter;
class HomeSetup;
class MyNumber;
class Session;
class Store;

struct HomeInputs {
    bool setupNeeded = false;            // this computer still has to be set up to receive access
    bool showPermissions = false;        // the footer offers a Permissions button
    std::function<void()> onPermissions; // opens the permission setup
    std::optional<QString> notice;       // replaces the status text in the footer
};

class Home : public QWidget {
    Q_OBJECT
public:
    Home(Session& session, Store& store, HomeInputs inputs, QWidget* parent = nullptr);
    ~Home() override;

    void setInputs(HomeInputs inputs);
    // Rebuilds every piece from the current values and texts.
    void refresh();

    bool wide() const { return _wide; }
    QWidget* topRow() const { return _topRow; }
    Contacts* contacts() const { return _contacts; }

    // Width from which the two top panels sit side by side.
    static constexpr int wideFrom = 800;
    static constexpr int topRowMaxHeight = 300;
    static constexpr int listMaxWidth = 1216; // the contacts and blocked list, in the wide layout
    // The narrow layout: one column for the panels and the list, at most this wide, and the least
    // margin on each side.
    static constexpr int narrowColumnMaxWidth = 640;
    static constexpr int narrowMargin = 24;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _arrange(bool wide);
    void _orderTabs();

    Session& _session;
    Store& _store;
    HomeInputs _inputs;
    bool _wide = false;
    bool _arranged = false;

    HomeSetup* _setup;
    MyNumber* _myNumber;
    HomeAccess* _access;
    Contacts* _contacts;
    HomeBlocked* _blocked;
    HomeFooter* _footer;

    QWidget* _listHolder;
    QWidget* _wideBody;
    QWidget* _topRow;
    QVBoxLayout* _lowerContent;
    QScrollArea* _narrowBody;
    QVBoxLayout* _narrowContent;
    QHBoxLayout* _narrowListRow;
};

} // namespace nevlor
