// The first screens: the welcome page, and the permission page (the two macOS permissions one
// step at a time, or what is worth knowing on Windows). They never change the store: every
// way out is a callback of the root screen.
#pragma once

#include "app/onboarding/system/system_info.h"
#include "app/session/clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace nevlor {

// A page: centred, scrolling when the window is too small, 32 px margin, at most 640 px wide;
// the brand image at 72 x 72, a gap, then the content.
class OnboardingPage : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingPage(QWidget* parent = nullptr);
    QVBoxLayout* content() const { return _content; }

private:
    QVBoxLayout* _content;
};

// A page with one message: an optional step label, a very large title, a large muted body
// (read out when it changes), and an optional button with an optional "Skip" beside it.
class BigMessage : public OnboardingPage {
    Q_OBJECT
public:
    explicit BigMessage(QWidget* parent = nullptr);
    void set(const QString& title, const QString& body, const std::optional<QString>& step = {},
             const std::optional<QString>& action = {}, std::function<void()> onAction = {},
             std::function<void()> onSkip = {});
    QPushButton* actionButton() const { return _action; }

private:
    QLabel* _step;
    QLabel* _title;
    QLabel* _body;
    QPushButton* _action;
    QPushButton* _skip;
    std::function<void()> _onAction;
    std::function<void()> _onSkip;
};

// One row of information: a check mark (green) or an information mark (grey), the title with
// its tag at the end of the line, and the body below.
class InfoItem : public QWidget {
    Q_OBJECT
public:
    explicit InfoItem(QWidget* parent = nullptr);
    void set(const QString& title, const QString& body, const QString& tag, bool ok);
    bool ok() const { return _ok; }

private:
    QLabel* _symbol;
    QLabel* _title;
    QLabel* _tag;
    QLabel* _body;
    bool _ok = false;
};

class Welcome : public QWidget {
    Q_OBJECT
public:
    // `system` outlives the screen: on a Wayland desktop the text says that the system asks too.
    Welcome(const SystemInfo& system, std::function<void()> onStart, QWidget* parent = nullptr);
    // Re-reads the texts in force.
    void refresh();

private:
    const SystemInfo& _system;
    std::function<void()> _onStart;
    BigMessage* _big;
};

class Permissions : public QWidget {
    Q_OBJECT
public:
    // `system` outlives the screen. The first-run instance carries the key "first-run".
    Permissions(SystemInfo& system, std::function<void()> onDone, QWidget* parent = nullptr);
    ~Permissions() override;

    void refresh();

    SystemInfo& system() const { return _system; }
    // The step shown: the first missing permission, or none.
    std::optional<Permission> shown() const { return _shown; }
    bool polling() const { return _poll != nullptr; }

protected:
    void keyPressEvent(QKeyEvent* event) override; // Escape leaves as Continue or Later do

private:
    std::optional<Permission> _next() const;
    void _changed();
    QCoro::Task<void> _check();

    SystemInfo& _system;
    std::function<void()> _onDone;
    std::optional<Permission> _shown;
    std::unique_ptr<Timer> _poll;
    std::unique_ptr<Timer> _doneTimer;
    bool _checking = false;
    bool _relaunching = false;

    QStackedLayout* _pages;
    QWidget* _empty;
    BigMessage* _mac;
    OnboardingPage* _windows;
    QLabel* _winHeading;
    QLabel* _winIntro;
    InfoItem* _winRun;
    InfoItem* _winElevated;
    InfoItem* _winFirewall;
    QPushButton* _winContinue;
};

} // namespace nevlor
