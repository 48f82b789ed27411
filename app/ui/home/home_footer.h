// The home screen's footer: the connection status and the language menu.
#pragma once

#include "app/session/phase.h"

#include <QFrame>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace nevlor {

class Store;

// Whether the phase counts as connected to the signalling server.
bool isOnlinePhase(Phase phase);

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

} // namespace nevlor
