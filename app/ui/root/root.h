// The top of the screen tree. NevlorApp sets title, theme and language and holds Root; Root
// chooses the main screen (remote view, notice bar, permissions, home, welcome), lays the access
// request dialog over it, and is the one place that turns session changes into side effects:
// automatic declines, bringing the window forward, recording a viewed computer as a contact,
// switching the host's notice-bar mode, and ending a share whose notice bar was lost.
#pragma once

#include "app/l10n/localization_scope.h"
#include "app/ui/request/access_request.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace nevlor {

class Session;
class Store;
class SystemInfo;

// A name received from the other computer made safe to show: letters and digits of any script,
// space and . _ ' - only, trimmed, at most 40 UTF-16 code units; none when nothing is left.
std::optional<QString> _clean(const std::optional<QString>& name);

class Root : public QWidget {
    Q_OBJECT
public:
    enum class Screen { remoteView, sharingStrip, permissions, firstRunPermissions, home, welcome };

    Root(Session& session, Store& store, SystemInfo& system, QWidget* parent = nullptr);
    ~Root() override;

    Session& s() const { return _session; }

    // _RootState, readable by tests.
    bool stripEnded = false;
    bool wasViewing = false;
    bool stripOn = false;
    std::optional<QString> shownRequest;
    std::optional<QString> reportedHere; // the number this person reported last, until the next request or access
    QStringList watchedIds;

    Screen screen() const { return _shown; }
    AccessRequest* requestDialog() const { return _request; }

    // Rebuilds the tree from the current values.
    void build();

    void _onSession();
    void _watch();
    void _endWithoutStrip();
    // Decline/accept etc. from the request dialog: the dialog goes, then the action runs.
    void _answer(const std::function<void()>& action);
    // Runs `action`, then blocks `number` and reports it to the server.
    void _report(const QString& number, const std::function<void()>& action);

private:
    Screen _screen() const;
    void _showMain(Screen screen);
    void _updateMain();
    void _updateRequest();
    // After the dialog closed: the keyboard goes back to what had it, else to the screen's first control.
    void _restoreFocus();
    void _switchStrip(bool on);
    bool _setupNeeded() const;

    Session& _session;
    Store& _store;
    SystemInfo& _system;

    QWidget* _layer; // holds the main screen
    QPointer<QWidget> _main;
    Screen _shown = Screen::welcome;
    bool _hasMain = false;
    QPointer<AccessRequest> _request;
    QPointer<QWidget> _focusBeforeRequest; // what had the keyboard when the dialog came up
    QString _openedFrom;                   // the key of the home's control that opened the permission page
    bool _activateWhenBack = false;        // ended from the bar's window: activate it once it is a window again
    bool _welcomeSkipsSetup = true;        // "no set-up needed" as computed at the last build
    // What the notice bar was built from: it is rebuilt when this changes.
    QStringList _stripKey;
    bool _building = false;
    bool _buildAgain = false;
};

// The app's frame: title, theme, language (the store's choice, else the system's), and Root.
class NevlorApp : public QWidget {
    Q_OBJECT
public:
    NevlorApp(Session& session, Store& store, SystemInfo& system, QWidget* parent = nullptr);
    NevlorApp(Session& session, Store& store, SystemInfo& system, QStringList systemLanguages,
              QWidget* parent = nullptr);
    ~NevlorApp() override;

    Root* root() const { return _root; }

private:
    void _follow();

    Store& _store;
    LocalizationScope _scope;
    Root* _root;
};

} // namespace nevlor
