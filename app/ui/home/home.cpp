#include "home.h"

#include "app/l10n/app_localizations.h"
#include "app/session/session.h"
#include "app/ui/contacts/contacts.h"
#include "app/ui/home/home_access.h"
#include "app/ui/home/home_blocked.h"
#include "app/ui/home/home_footer.h"
#include "app/ui/home/home_setup.h"
#include "app/ui/home/my_number.h"
#include "app/ui/store/store.h"
#include "app/ui/theme/nv_widgets.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace nevlor {

namespace {

// Beneath the status line while the server cannot be reached: why, with the address tried.
QString serverProblemText(const AppLocalizations& l, SignalLink::Problem problem, const QString& url)
{
    switch (problem) {
    case SignalLink::Problem::none: return QString();
    case SignalLink::Problem::notFound: return l.serverNotFound(url);
    case SignalLink::Problem::refused: return l.serverRefused(url);
    case SignalLink::Problem::secure: return l.serverSecureFailed(url);
    case SignalLink::Problem::noAnswer: return l.serverNoAnswer(url);
    case SignalLink::Problem::notNevlor: return l.serverNotNevlor(url);
    case SignalLink::Problem::unreachable: return l.serverUnreachable(url);
    }
    return QString();
}

} // namespace

Home::Home(Session& session, Store& store, HomeInputs inputs, QWidget* parent)
    : QWidget(parent)
    , _session(session)
    , _store(store)
    , _inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("home"));
    setProperty("nvPage", true);
    setAttribute(Qt::WA_StyledBackground);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    _setup = new HomeSetup([this] {
        if (auto run = _inputs.onPermissions)
            run();
    });
    page->addWidget(_setup);

    _myNumber = new MyNumber(_session.myId, {});
    _access = new HomeAccess(_session);
    _listHolder = new QWidget(this);
    auto* listLayout = new QVBoxLayout(_listHolder);
    listLayout->setSpacing(0);
    _contacts = new Contacts(
        _store, [this](const QString& number) { _session.requestAccess(number); }, std::nullopt, _listHolder);
    _blocked = new HomeBlocked(_store, _listHolder);
    listLayout->addWidget(_contacts);
    listLayout->addWidget(_blocked);
    _footer = new HomeFooter(_store);

    // Wide: the two panels side by side, a divider, then the list (scrolling) below.
    _wideBody = new QWidget;
    auto* wide = new QVBoxLayout(_wideBody);
    wide->setContentsMargins(0, 0, 0, 0);
    wide->setSpacing(0);
    _topRow = new QWidget;
    _topRow->setObjectName(QStringLiteral("top-row"));
    auto* top = new QHBoxLayout(_topRow);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    wide->addWidget(_topRow);
    wide->addWidget(nvLine());
    QScrollArea* lower = nvScrollArea();
    lower->setObjectName(QStringLiteral("lower"));
    auto* lowerArea = new QWidget;
    _lowerContent = new QVBoxLayout(lowerArea);
    _lowerContent->setContentsMargins(0, 0, 0, 0);
    _lowerContent->setSpacing(0);
    _lowerContent->addStretch(1);
    lower->setWidget(lowerArea);
    wide->addWidget(lower, 1);

    // Narrow: everything in one scrolling column.
    _narrowBody = nvScrollArea();
    _narrowBody->setObjectName(QStringLiteral("narrow"));
    auto* narrowArea = new QWidget;
    _narrowContent = new QVBoxLayout(narrowArea);
    _narrowContent->setContentsMargins(0, 0, 0, 0);
    _narrowContent->setSpacing(0);
    // The list, at most the column's width with its margins, centred as the panels' columns are.
    _narrowListRow = new QHBoxLayout;
    _narrowListRow->addStretch(0);
    _narrowListRow->addStretch(0);
    _narrowContent->addLayout(_narrowListRow);
    _narrowContent->addStretch(1);
    _narrowBody->setWidget(narrowArea);

    page->addWidget(_wideBody, 1);
    page->addWidget(_narrowBody, 1);
    page->addWidget(_footer);

    // The control that gets the keyboard is scrolled into view, however it got it.
    connect(qApp, &QApplication::focusChanged, this, [this, lower](QWidget*, QWidget* now) {
        if (!now)
            return;
        if (_narrowBody->isVisible() && _narrowBody->widget()->isAncestorOf(now))
            _narrowBody->ensureWidgetVisible(now, 16, 16);
        else if (lower->isVisible() && lower->widget()->isAncestorOf(now))
            lower->ensureWidgetVisible(now, 16, 16);
    });
    // Arranged for the width it is about to get, before the list is filled: moving a filled list
    // into the other arrangement later re-styles every row.
    const int width = parentWidget() ? parentWidget()->width() : this->width();
    _arrange(width >= wideFrom);
    refresh();
}

Home::~Home() = default;

void Home::setInputs(HomeInputs inputs)
{
    _inputs = std::move(inputs);
    refresh();
}

void Home::refresh()
{
    _setup->setVisible(_inputs.setupNeeded);
    _setup->refresh();
    _myNumber->setMyId(_session.myId);
    _myNumber->setOnSetup(_inputs.setupNeeded ? _inputs.onPermissions : std::function<void()>());
    _access->refresh();
    const bool online = isOnlinePhase(_session.phase);
    _contacts->setOnline(online ? std::optional<QSet<QString>>(_session.online) : std::nullopt);
    _blocked->refresh();
    const AppLocalizations& l = AppLocalizations::of(this);
    std::optional<QString> notice = _inputs.notice;
    std::function<void()> onReconnect;
    if (_session.notice == SignalNotice::inUseElsewhere) {
        notice = notice.value_or(l.inUseElsewhereNotice());
        onReconnect = [this] { _session.reconnect(); };
    } else if (_session.notice == SignalNotice::numberChanged) {
        notice = notice.value_or(l.numberChangedNotice());
    } else if (_session.notice == SignalNotice::keyReplaced) {
        notice = notice.value_or(l.keyReplacedNotice());
    }
    QString reason;
    if (_session.phase == Phase::serverDown && !notice)
        reason = serverProblemText(l, _session.serverProblem(), _session.serverUrl());
    _footer->set(_session.phase, notice, _inputs.setupNeeded,
                 _inputs.showPermissions ? _inputs.onPermissions : std::function<void()>(), std::move(onReconnect),
                 reason);
    _orderTabs();
}

void Home::_orderTabs()
{
    // Tab follows the screen: the pieces from top to bottom, each in its own order. Rows built
    // later (the blocked numbers, the contacts) would otherwise come where they were created.
    QList<QWidget*> chain;
    for (QWidget* piece : std::initializer_list<QWidget*>{_setup, _myNumber, _access, _contacts, _blocked, _footer})
        for (QWidget* w = piece->nextInFocusChain(); w != piece; w = w->nextInFocusChain()) {
            if (chain.size() > 4096)
                break;
            if (piece->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !chain.contains(w))
                chain.append(w);
        }
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void Home::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _arrange(event->size().width() >= wideFrom);
    _topRow->setFixedHeight(std::min(event->size().height() / 2, topRowMaxHeight));
    if (_wide) {
        // On a very wide window the list keeps a comfortable reading width, centred.
        const int side = std::max(32, (event->size().width() - listMaxWidth) / 2);
        _listHolder->layout()->setContentsMargins(side, 20, side, 24);
    }
}

void Home::_arrange(bool wide)
{
    if (_arranged && wide == _wide)
        return;
    QWidget* focused = focusWidget();
    _arranged = true;
    _wide = wide;
    // Moving a widget into another layout takes it out of the one it was in.
    if (wide) {
        auto* top = static_cast<QHBoxLayout*>(_topRow->layout());
        top->addWidget(_myNumber, 1);
        top->addWidget(_access, 1);
        _myNumber->setNatural(false);
        _access->setNatural(false);
        _lowerContent->insertWidget(0, _listHolder);
        _listHolder->setMaximumWidth(QWIDGETSIZE_MAX);
        const int side = std::max(32, (width() - listMaxWidth) / 2);
        _listHolder->layout()->setContentsMargins(side, 20, side, 24);
    } else {
        _narrowContent->insertWidget(0, _myNumber);
        _narrowContent->insertWidget(1, _access);
        _myNumber->setNatural(true);
        _access->setNatural(true);
        _narrowListRow->insertWidget(1, _listHolder, 1);
        _listHolder->setMaximumWidth(narrowColumnMaxWidth + 2 * narrowMargin);
        _listHolder->layout()->setContentsMargins(narrowMargin, 20, narrowMargin, 24);
    }
    _wideBody->setVisible(wide);
    _narrowBody->setVisible(!wide);
    _myNumber->show();
    _access->show();
    _listHolder->show();
    if (focused && isAncestorOf(focused))
        focused->setFocus();
}

} // namespace nevlor
