// The dialog shown when someone asks to access this computer. It covers the whole window with a
// dark barrier, warns against scams first, says who asks and what they will be able to do, and
// counts down 60 seconds before it declines on its own. It decides nothing: each answer is an
// action handed in by the root screen. A request from another number gets a new dialog.
#pragma once

#include "app/session/clock.h"
#include "app/ui/theme/nv_modal.h"

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace nevlor {

class AccessRequest : public NvModal {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onAccept;
        std::function<void()> onDecline;     // also run when the countdown ends
        std::function<void()> onPermissions; // offered instead of Accept when the screen cannot be shared yet
        std::function<void()> onReport;      // decline and block the number
    };

    // `name`: the requester's cleaned host name, or none. It covers `anchor`'s modal host (the
    // window) at once; Decline takes the keyboard after the first frame.
    AccessRequest(QString number, std::optional<QString> name, bool canShare, Actions actions, QWidget* anchor);
    ~AccessRequest() override;

    const QString& number() const { return _number; }
    int left() const { return _left; }

    QPushButton* declineButton() const { return _decline; }
    QPushButton* mainButton() const { return _main; } // Accept, or Permissions
    QPushButton* reportButton() const { return _report; }

protected:
    void dismiss() override; // Escape declines
    void changeEvent(QEvent* event) override;

private:
    void _answer(const std::function<void()>& action);
    void _tick();
    void _retranslate();
    QWidget* _can(QLabel*& text, int icon);

    QString _number;
    std::optional<QString> _name;
    bool _canShare;
    Actions _actions;
    int _left = 60;
    std::unique_ptr<Timer> _timer;

    QWidget* _body;
    QProgressBar* _progress;
    QLabel* _warning;
    QLabel* _warningDetail;
    QLabel* _headline;
    QLabel* _numberLine;
    QLabel* _nameNote = nullptr;
    QLabel* _canHeading;
    QLabel* _canSee;
    QLabel* _canControl;
    QLabel* _howToEnd;
    QLabel* _cannotShare = nullptr;
    QLabel* _countdown;
    QPushButton* _decline;
    QPushButton* _main;
    QPushButton* _report;
};

} // namespace nevlor
