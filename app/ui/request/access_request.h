// The dialog shown when someone asks to access this computer. It covers the whole window with a
// dark barrier, warns against scams first, says who asks and what they will be able to do, and
// counts down 60 seconds before it declines on its own. It decides nothing: each answer is an
// action handed in by the root screen. A request from another number gets a new dialog.
#pragma once

#include "app/session/clock.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace nevlor {

class AccessRequest : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onAccept;
        std::function<void()> onDecline;     // also run when the countdown ends
        std::function<void()> onPermissions; // offered instead of Accept when the screen cannot be shared yet
        std::function<void()> onReport;      // decline and block the number
    };

    // `name`: the requester's cleaned host name, or none. `parent` is the window it covers.
    AccessRequest(QString number, std::optional<QString> name, bool canShare, Actions actions, QWidget* parent);
    ~AccessRequest() override;

    const QString& number() const { return _number; }
    int left() const { return _left; }

    QPushButton* declineButton() const { return _decline; }
    QPushButton* mainButton() const { return _main; } // Accept, or Permissions
    QPushButton* reportButton() const { return _report; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _fit();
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
    bool _focusRequested = false;

    QWidget* _card;
    QScrollArea* _scroll;
    QWidget* _band;
    QWidget* _body;
    QWidget* _buttonRow;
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
