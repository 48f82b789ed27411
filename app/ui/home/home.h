// The home screen: this computer's number, the entry that asks another computer for access, the
// saved contacts, the numbers blocked here, a banner while this computer is not set up to receive
// access, and a footer with the connection status and the language menu.
//
// The root screen keeps one Home while it is the main screen and calls setInputs() on every
// change of the session, the store or the system information; the pieces rebuild from the
// current values in place, so the typed number, the search text and the focus survive.
#pragma once

#include "app/session/phase.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace nevlor {

class Contacts;
class MyNumber;
class Session;
class Store;

struct HomeInputs {
    bool setupNeeded = false;            // this computer still has to be set up to receive access
    bool showPermissions = false;        // the footer offers a Permissions button
    std::function<void()> onPermissions; // opens the permission setup
    std::optional<QString> notice;       // replaces the status text in the footer
};

// Whether the phase counts as connected to the signalling server.
bool isOnlinePhase(Phase phase);

// The band across the page while this computer is not set up: a warning, the text, "Set up".
class HomeSetup : public QFrame {
    Q_OBJECT
public:
    explicit HomeSetup(std::function<void()> onSetup, QWidget* parent = nullptr);
    void refresh();

private:
    std::function<void()> _onSetup;
    QLabel* _text;
    QPushButton* _button;
};

// The common layout of the two top panels: a light or dark panel, and centred in it (scrolling,
// at most 460 px wide) a title, a text with an optional link, the large field in a box 72 px
// high, and the button.
class HomeSide : public QFrame {
    Q_OBJECT
public:
    HomeSide(bool dark, QWidget* field, QWidget* action, std::function<void()> onLink = {}, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& text, const std::optional<QString>& link = {});
    QPushButton* link() const { return _link; }
    // Natural: as high as the content needs (narrow layout); else the content scrolls.
    void setNatural(bool natural);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _fitNatural();

    std::function<void()> _onLink;
    QScrollArea* _scroll;
    QWidget* _area;
    QWidget* _column;
    QLabel* _title;
    QLabel* _text;
    QWidget* _textWithLink;
    QPushButton* _link;
    bool _natural = false;
};

// "Access another computer": the number field and Connect; while a request waits for its answer,
// who it waits for and a way to withdraw it.
class HomeAccess : public HomeSide {
    Q_OBJECT
public:
    HomeAccess(Session& session, QWidget* parent = nullptr);
    void refresh();
    QLineEdit* field() const { return _number; }

private:
    HomeAccess(Session& session, QLineEdit* field, QPushButton* connect, QWidget* parent);
    Session& _session;
    QLineEdit* _number;
    QPushButton* _connect;
    QLabel* _waiting;
    QPushButton* _withdraw;
};

// The numbers blocked on this computer, each with "Unblock". Hidden while there are none.
class HomeBlocked : public QWidget {
    Q_OBJECT
public:
    explicit HomeBlocked(Store& store, QWidget* parent = nullptr);
    void refresh();

private:
    Store& _store;
    QLabel* _heading;
    QLabel* _explanation;
    QVBoxLayout* _rows;
    QStringList _shown;
    QString _language;
};

// The status line (key "status", read out when it changes), the Reconnect button after another
// computer took this number over (key "reconnect"), the Permissions button and the language menu
// (key "language").
class HomeFooter : public QFrame {
    Q_OBJECT
public:
    HomeFooter(Store& store, QWidget* parent = nullptr);
    void set(Phase phase, const std::optional<QString>& notice, bool setupNeeded, std::function<void()> onPermissions,
             std::function<void()> onReconnect = {}, const QString& reason = {});
    QMenu* languageMenu() const { return _languageMenu; }

private:
    void _buildLanguageMenu();

    Store& _store;
    std::function<void()> _onPermissions;
    std::function<void()> _onReconnect;
    QLabel* _dot;
    QLabel* _status;
    QLabel* _reason; // beneath the status: why the server cannot be reached
    QPushButton* _reconnect;
    QPushButton* _permissions;
    QToolButton* _language;
    QMenu* _languageMenu;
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
