#include "onboarding.h"

#include "app/l10n/app_localizations.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_widgets.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>

namespace nevlor {

namespace {

constexpr auto pollPeriod = std::chrono::seconds(1);
constexpr auto doneDelay = std::chrono::milliseconds(1800);

} // namespace

// ---- OnboardingPage ---------------------------------------------------------------------

OnboardingPage::OnboardingPage(QWidget* parent)
    : QWidget(parent)
{
    setProperty("nvPage", true);
    setAttribute(Qt::WA_StyledBackground);
    QScrollArea* scroll = nvScrollArea(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    QVBoxLayout* columnLayout = nvCentredColumn(scroll, QMargins(32, 32, 32, 32), 640);
    auto* brand = new QLabel;
    brand->setObjectName(QStringLiteral("brand"));
    brand->setFixedSize(72, 72);
    brand->setPixmap(brandPixmap(72, devicePixelRatioF()));
    brand->setAccessibleName(QStringLiteral("Nevlor")); // the logo: the product's name in every language
    columnLayout->addWidget(brand, 0, Qt::AlignLeft);
    columnLayout->addSpacing(28);
    _content = new QVBoxLayout;
    _content->setSpacing(0);
    columnLayout->addLayout(_content);
}

// ---- BigMessage -------------------------------------------------------------------------

BigMessage::BigMessage(QWidget* parent)
    : OnboardingPage(parent)
{
    _step = nvLabel(Nv::Text::labelLarge, "accent");
    _title = nvParagraph(Nv::Text::headlineMedium);
    setAccessibleRole(_title, QAccessible::Heading);
    QFont titleFont = Nv::font(Nv::Text::headlineMedium);
    titleFont.setPixelSize(38);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    _title->setFont(titleFont);
    _body = nvParagraph(Nv::Text::bodyLarge, "muted");
    QFont bodyFont = Nv::font(Nv::Text::bodyLarge);
    bodyFont.setPixelSize(21);
    _body->setFont(bodyFont);
    _action = nvButton(NvButton::filled);
    _action->setProperty("nvBig", true); // at least 180 x 60
    _action->setProperty("nvAutofocus", true);
    _action->setDefault(true);
    _skip = nvButton(NvButton::text);
    _skip->setObjectName(QStringLiteral("skip"));

    QVBoxLayout* c = content();
    c->addWidget(_step);
    c->addSpacing(10);
    c->addWidget(_title);
    c->addSpacing(16);
    c->addWidget(_body);
    c->addSpacing(32);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addWidget(_action);
    buttons->addWidget(_skip);
    buttons->addStretch(1);
    c->addLayout(buttons);

    connect(_action, &QPushButton::clicked, this, [this] {
        if (auto run = _onAction)
            run();
    });
    connect(_skip, &QPushButton::clicked, this, [this] {
        if (auto run = _onSkip)
            run();
    });
}

void BigMessage::set(const QString& title, const QString& body, const std::optional<QString>& step,
                     const std::optional<QString>& action, std::function<void()> onAction, std::function<void()> onSkip)
{
    _step->setVisible(step.has_value());
    _step->setText(step.value_or(QString()));
    _title->setText(title);
    setLiveText(_body, body);
    _action->setVisible(action.has_value());
    _action->setText(action.value_or(QString()));
    _onAction = std::move(onAction);
    _onSkip = std::move(onSkip);
    _skip->setVisible(action.has_value() && _onSkip);
    _skip->setText(AppLocalizations::of(this).skipButton());
}

// ---- InfoItem ---------------------------------------------------------------------------

InfoItem::InfoItem(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(nvLine());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 16, 0, 16);
    row->setSpacing(16);
    _symbol = new QLabel;
    _symbol->setFixedSize(24, 24);
    row->addWidget(_symbol, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    _title = nvParagraph(Nv::Text::titleMedium);
    setAccessibleRole(_title, QAccessible::Heading);
    _tag = nvLabel(Nv::Text::bodyMedium);
    QFont tagFont = Nv::font(Nv::Text::bodyMedium);
    tagFont.setWeight(QFont::DemiBold);
    _tag->setFont(tagFont);
    head->addWidget(_title, 1);
    head->addWidget(_tag, 0, Qt::AlignTop);
    text->addLayout(head);
    _body = nvParagraph(Nv::Text::bodyMedium, "muted");
    text->addWidget(_body);
    row->addLayout(text, 1);
    outer->addLayout(row);
}

void InfoItem::set(const QString& title, const QString& body, const QString& tag, bool ok)
{
    _ok = ok;
    const Nv::Theme& t = Nv::theme();
    _symbol->setPixmap(
        nvPixmap(ok ? NvIcon::checkCircle : NvIcon::info, ok ? t.ok : t.onSurfaceVariant, 24, devicePixelRatioF()));
    // The tag beside the title says it in words: the symbol is not named again.
    _symbol->setAccessibleName(QString());
    _title->setText(title);
    _tag->setText(tag);
    Nv::tag(_tag, "nvTone", ok ? "ok" : "muted");
    _body->setText(body);
}

// ---- Welcome ----------------------------------------------------------------------------

Welcome::Welcome(const SystemInfo& system, std::function<void()> onStart, QWidget* parent)
    : QWidget(parent)
    , _system(system)
    , _onStart(std::move(onStart))
{
    setObjectName(QStringLiteral("welcome"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _big = new BigMessage;
    layout->addWidget(_big);
    refresh();
    _big->actionButton()->setProperty("nvAutofocus", true);
}

void Welcome::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    const bool wayland = _system.status && _system.status->wayland;
    _big->set(l.welcomeTitle(), wayland ? l.welcomeBodyWayland() : l.welcomeBody(), std::nullopt, l.welcomeStart(),
              [this] {
                  if (auto run = _onStart)
                      run();
              });
}

// ---- Permissions ------------------------------------------------------------------------

Permissions::Permissions(SystemInfo& system, std::function<void()> onDone, QWidget* parent)
    : QWidget(parent)
    , _system(system)
    , _onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("permissions"));
    _pages = new QStackedLayout(this);
    _empty = new QWidget;
    _empty->setProperty("nvPage", true);
    _empty->setAttribute(Qt::WA_StyledBackground);
    _mac = new BigMessage;

    _windows = new OnboardingPage;
    _windows->setObjectName(QStringLiteral("win-page"));
    QVBoxLayout* c = _windows->content();
    _winHeading = nvParagraph(Nv::Text::headlineMedium);
    setAccessibleRole(_winHeading, QAccessible::Heading);
    _winIntro = nvParagraph(Nv::Text::bodyLarge, "muted");
    c->addWidget(_winHeading);
    c->addSpacing(10);
    c->addWidget(_winIntro);
    c->addSpacing(20);
    _winRun = new InfoItem;
    _winRun->setObjectName(QStringLiteral("win-run"));
    _winElevated = new InfoItem;
    _winElevated->setObjectName(QStringLiteral("win-elevated"));
    _winFirewall = new InfoItem;
    _winFirewall->setObjectName(QStringLiteral("win-firewall"));
    c->addWidget(_winRun);
    c->addWidget(_winElevated);
    c->addWidget(_winFirewall);
    c->addWidget(nvLine());
    c->addSpacing(28);
    _winContinue = nvButton(NvButton::filled);
    _winContinue->setObjectName(QStringLiteral("win-continue"));
    _winContinue->setMinimumWidth(180);
    _winContinue->setDefault(true);
    _winContinue->setProperty("nvAutofocus", true);
    c->addWidget(_winContinue, 0, Qt::AlignLeft);
    connect(_winContinue, &QPushButton::clicked, this, [this] {
        if (auto run = _onDone)
            run();
    });

    _pages->addWidget(_empty);
    _pages->addWidget(_mac);
    _pages->addWidget(_windows);

    // The first-run steps, in order.
    _shown = _next();
    connect(&_system, &SystemInfo::changed, this, [this] { _changed(); });
    if (!_system.status || _system.status->mac) {
        _poll = Clock::instance().periodic(pollPeriod, [this] { detach(_check(), "permission check"); });
    }
    _changed();
    refresh();
}

Permissions::~Permissions()
{
    _poll.reset();
    _doneTimer.reset();
    if (!_system.opened.empty())
        detach(_system.closeGuide(), "closeGuide");
}

void Permissions::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (auto run = _onDone)
            run();
        return;
    }
    QWidget::keyPressEvent(event);
}

std::optional<Permission> Permissions::_next() const
{
    if (!_system.status)
        return std::nullopt;
    if (!_system.status->screen)
        return Permission::screen;
    if (!_system.status->accessibility)
        return Permission::accessibility;
    return std::nullopt;
}

void Permissions::_changed()
{
    if (!_system.status)
        return;
    const std::optional<Permission> next = _next();
    if (next != _shown) {
        _shown = next;
        if (!_system.opened.empty()) {
            // The host closes its settings guide and brings the app back in front of it.
            detach(_system.closeGuide(), "closeGuide");
            detach(_system.attention(), "attention");
        }
    }
    if (!next && _system.status->mac) {
        if (!_doneTimer) {
            _doneTimer = Clock::instance().singleShot(doneDelay, [this] {
                if (auto run = _onDone)
                    run();
            });
        }
    } else {
        _doneTimer.reset();
    }
    refresh();
}

QCoro::Task<void> Permissions::_check()
{
    if (_checking || _relaunching)
        co_return;
    _checking = true;
    QPointer<Permissions> self(this);
    SystemInfo& system = _system;
    try {
        co_await system.refresh();
        if (self && _next() == Permission::screen && system.opened.count(Permission::screen)) {
            const bool granted = co_await system.screenGranted();
            if (self) {
                _relaunching = granted;
                if (granted)
                    co_await system.relaunch();
            }
        }
    } catch (const ChannelError& error) {
        if (self)
            _relaunching = false;
        qDebug().noquote() << "checagem de permissão: " + QString::fromStdString(error.what());
    } catch (...) {
        if (self)
            _checking = false;
        throw;
    }
    if (self)
        _checking = false;
}

void Permissions::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    if (!_system.status) {
        _pages->setCurrentWidget(_empty);
        return;
    }
    const SystemStatus& status = *_system.status;
    if (status.mac) {
        const bool hadFocus = _mac->actionButton()->hasFocus();
        if (!_shown) {
            _mac->setObjectName(QStringLiteral("perm-done"));
            _mac->set(l.permDoneTitle(), l.permDoneBody());
        } else {
            const Permission p = *_shown;
            const bool opened = _system.opened.count(p) > 0;
            _mac->setObjectName(QStringLiteral("perm-") + QLatin1String(permissionName(p)));
            _mac->set(
                p == Permission::screen ? l.permScreenTitle() : l.permAccessibilityTitle(),
                opened ? l.permBodyOpened() : l.permBodyNotOpened(), l.permStep(p == Permission::screen ? 1 : 2, 2),
                opened ? l.permOpenAgain() : l.permAllow(),
                [this, p] {
                    const AppLocalizations& texts = AppLocalizations::of(this);
                    detach(_system.openSettings(p, texts.permGuideHint(), texts.permGuideTitle()), "open");
                },
                [this] {
                    if (auto run = _onDone)
                        run();
                });
        }
        _pages->setCurrentWidget(_mac);
        if (hadFocus && !_mac->actionButton()->isVisible())
            _mac->setFocus();
        return;
    }
    if (status.os == Os::linuxOs) {
        // The same page with what holds on Linux: root is not needed, and the desktop session matters.
        _winHeading->setText(l.linuxHeading());
        _winIntro->setText(status.wayland ? l.linuxWaylandIntro() : l.linuxIntro());
        _winRun->set(status.installed ? l.winInstalledTitle() : l.winNotInstalledTitle(), l.linuxRunBody(),
                     status.installed ? l.tagAllGood() : l.tagGoodToKnow(), status.installed);
        _winElevated->set(status.elevated ? l.linuxRootTitle() : l.winRegularUserTitle(),
                          status.elevated ? l.linuxRootBody() : l.linuxRegularUserBody(),
                          status.elevated ? l.tagGoodToKnow() : l.tagAllGood(), !status.elevated);
        if (status.wayland)
            _winFirewall->set(l.linuxWaylandTitle(), l.linuxWaylandBody(), l.tagGoodToKnow(), false);
        else
            _winFirewall->set(l.linuxSessionTitle(), l.linuxSessionBody(), l.tagGoodToKnow(), false);
    } else {
        _winHeading->setText(l.winHeading());
        _winIntro->setText(l.winIntro());
        _winRun->set(status.installed ? l.winInstalledTitle() : l.winNotInstalledTitle(), l.winRunBody(),
                     status.installed ? l.tagAllGood() : l.tagGoodToKnow(), status.installed);
        _winElevated->set(status.elevated ? l.winElevatedTitle() : l.winRegularUserTitle(),
                          status.elevated ? l.winElevatedBody() : l.winRegularUserBody(), l.tagAllGood(), true);
        _winFirewall->set(l.winFirewallTitle(), l.winFirewallBody(), l.tagGoodToKnow(), false);
    }
    _winContinue->setText(l.winContinue());
    _pages->setCurrentWidget(_windows);
}

} // namespace nevlor
