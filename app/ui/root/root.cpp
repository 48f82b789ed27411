#include "root.h"

#include "app/l10n/app_localizations.h"
#include "app/onboarding/onboarding/onboarding.h"
#include "app/onboarding/system/system_info.h"
#include "app/session/session.h"
#include "app/ui/home/home.h"
#include "app/ui/remote_view/remote_view.h"
#include "app/ui/request/access_request.h"
#include "app/ui/store/store.h"
#include "app/ui/strip/sharing_strip.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_modal.h"
#include "app/ui/theme/nv_widgets.h"

#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace nevlor {

namespace {

constexpr int nameLimit = 40;

// The home's line after an access ended, saying by whom; none when none ended since.
std::optional<QString> accessEndedText(const AppLocalizations& l, AccessEnd ended)
{
    switch (ended) {
    case AccessEnd::none: return std::nullopt;
    case AccessEnd::here: return l.accessEndedHere();
    case AccessEnd::peer: return l.accessEndedByPeer();
    case AccessEnd::connection: return l.accessEndedConnection();
    }
    return std::nullopt;
}

// Closes the menus that are open (pop-ups above everything).
void closePopups()
{
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
}

} // namespace

std::optional<QString> _clean(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    static const QRegularExpression unsafe(QStringLiteral("[^\\p{L}\\p{N} ._'-]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString cleaned = *name;
    cleaned.remove(unsafe);
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty())
        return std::nullopt;
    if (cleaned.size() > nameLimit) {
        cleaned.truncate(nameLimit);
        // Never leave half of a character that takes two code units.
        if (cleaned.back().isHighSurrogate())
            cleaned.chop(1);
    }
    return cleaned;
}

// ---- Root -------------------------------------------------------------------------------

Root::Root(Session& session, Store& store, SystemInfo& system, QWidget* parent)
    : QWidget(parent)
    , _session(session)
    , _store(store)
    , _system(system)
{
    setObjectName(QStringLiteral("nv-root"));
    // Dialogs of the screens lie over the root (they find their texts through it).
    setProperty("nvModalHost", true);
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _layer = new QWidget;
    _layer->setObjectName(QStringLiteral("main-layer"));
    auto* layerLayout = new QVBoxLayout(_layer);
    layerLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_layer);

    connect(&_session, &Session::changed, this, [this] { _onSession(); });
    connect(&_store, &Store::changed, this, [this] {
        _watch();
        build();
    });
    connect(&_system, &SystemInfo::changed, this, [this] { build(); });
    _watch();
    QPointer<Root> self(this);
    _system.onStripLost = [self] {
        if (self)
            self->_endWithoutStrip();
    };
    build();
}

Root::~Root()
{
    disconnect(&_session, nullptr, this, nullptr);
    disconnect(&_store, nullptr, this, nullptr);
    disconnect(&_system, nullptr, this, nullptr);
}

bool Root::_setupNeeded() const
{
    const std::optional<SystemStatus>& status = _system.status;
    return status && (!status->screen || !status->accessibility);
}

Root::Screen Root::_screen() const
{
    if (_session.viewing)
        return Screen::remoteView;
    if (_session.sharing)
        return Screen::sharingStrip;
    if (_store.welcomed())
        return _store.configuring() ? Screen::permissions : Screen::home;
    if (_store.greeted())
        return Screen::firstRunPermissions;
    return Screen::welcome;
}

void Root::build()
{
    if (_building) {
        _buildAgain = true;
        return;
    }
    _building = true;
    do {
        _buildAgain = false;
        _welcomeSkipsSetup = !_setupNeeded();
        const Screen next = _screen();
        if (!_hasMain || next != _shown || !_main)
            _showMain(next);
        else
            _updateMain();
        _updateRequest();
    } while (_buildAgain);
    _building = false;
}

void Root::_showMain(Screen screen)
{
    const bool hadFocus = _main && _main->isAncestorOf(QApplication::focusWidget());
    // The permission page opened from the home returns the keyboard to what opened it.
    const Screen left = _shown;
    if (_hasMain && left == Screen::home && screen == Screen::permissions)
        _openedFrom = hadFocus ? QApplication::focusWidget()->objectName() : QString();
    if (_main) {
        _main->hide();
        _main->deleteLater();
        _main = nullptr;
    }
    _hasMain = true;
    _shown = screen;
    _stripKey.clear();
    QWidget* next = nullptr;
    switch (screen) {
    case Screen::remoteView: {
        const QString number = _session.peerId.value_or(QString());
        next = new RemoteView(
            _session, _layer,
            [this, number]() -> QString {
                for (const Contact& contact : _store.contacts())
                    if (contact.id == number)
                        return contact.monitor.value_or(QString());
                return {};
            },
            [this, number](const QString& monitor) { _store.rememberMonitor(number, monitor); });
        break;
    }
    case Screen::sharingStrip:
        // Built in _updateMain, which rebuilds it whenever its values change.
        break;
    case Screen::permissions:
        next = new Permissions(
            _system, [this] { _store.setConfiguring(false); }, _layer);
        break;
    case Screen::firstRunPermissions:
        next = new Permissions(
            _system, [this] { _store.setWelcomed(); }, _layer);
        next->setObjectName(QStringLiteral("first-run"));
        break;
    case Screen::home: next = new Home(_session, _store, {}, _layer); break;
    case Screen::welcome:
        next = new Welcome(
            _system,
            [this] {
                const bool skip = _welcomeSkipsSetup;
                _store.setGreeted();
                if (skip)
                    _store.setWelcomed();
            },
            _layer);
        break;
    }
    if (next) {
        _main = next;
        _layer->layout()->addWidget(next);
        next->show();
    }
    _updateMain();
    // The first control of a page takes the focus. The notice bar and the remote view take none
    // by themselves: a stray Enter must not end or report an access.
    const bool page = screen != Screen::sharingStrip && screen != Screen::remoteView;
    if (page && _main && (hadFocus || !QApplication::focusWidget() || !isAncestorOf(QApplication::focusWidget()))) {
        QWidget* back = nullptr;
        if (left == Screen::permissions && screen == Screen::home && !_openedFrom.isEmpty())
            back = _main->findChild<QWidget*>(_openedFrom);
        if (back && back->isVisibleTo(_main) && back->isEnabled())
            back->setFocus(Qt::OtherFocusReason);
        else
            focusInitial(_main);
    }
    // Ended from the keyboard in the view or the bar: the window keeps the keyboard, so that the
    // home's first control has it (the bar's window gets it back once it is a window again).
    if (page && hadFocus && (left == Screen::remoteView || left == Screen::sharingStrip)) {
        _activateWhenBack = left == Screen::sharingStrip;
        if (QWidget* w = window())
            w->activateWindow();
    }
    if (screen != Screen::permissions)
        _openedFrom.clear();
}

void Root::_updateMain()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    switch (_shown) {
    case Screen::remoteView: break; // follows the session itself
    case Screen::sharingStrip: {
        const QString number = _session.peerId.value_or(QString());
        const QString name = _clean(_session.peerName).value_or(fmtId(number));
        // The line of the monitor watched, while this computer has several.
        const QString watched = _session.monitors.size() > 1 ? _session.monitorShown : QString();
        const QStringList key{name, number, _session.sas.value_or(QString()), _session.sas ? "1" : "0", watched};
        if (key != _stripKey || !_main) {
            const bool appears = _stripKey.isEmpty();
            _stripKey = key;
            if (_main) {
                _main->hide();
                _main->deleteLater();
            }
            auto* strip = new SharingStrip(
                name, number, _session.sas, [this] { _session.hangUp(); },
                [this, number] { _report(number, [this] { _session.hangUp(); }); }, _layer);
            strip->offerClipboard(_session.clipboardShared, [this](bool on) { _session.shareClipboard(on); });
            strip->showWatched(watched);
            _main = strip;
            _layer->layout()->addWidget(strip);
            strip->show();
            // The bar takes no focus; a reader hears that it appeared and with whom.
            if (appears)
                announce(strip, strip->accessibleName());
        }
        if (auto* strip = qobject_cast<SharingStrip*>(_main.data()))
            strip->setRelinking(_session.relinking);
        break;
    }
    case Screen::permissions:
    case Screen::firstRunPermissions:
        if (auto* p = qobject_cast<QWidget*>(_main.data()))
            static_cast<Permissions*>(p)->refresh();
        break;
    case Screen::home: {
        HomeInputs inputs;
        inputs.setupNeeded = _setupNeeded();
        inputs.showPermissions = _system.status && !_system.status->mac;
        inputs.onPermissions = [this] { _store.setConfiguring(true); };
        if (reportedHere)
            inputs.notice = _session.reported == reportedHere ? l.reportedAndBlockedNotice(fmtId(*reportedHere))
                                                              : l.blockedAfterReportNotice(fmtId(*reportedHere));
        else if (stripEnded)
            inputs.notice = l.stripLostNotice();
        else if (const auto ended = accessEndedText(l, _session.ended); ended && _session.phase == Phase::ready)
            inputs.notice = *ended; // a failed connection's own phase says it first
        if (_main)
            static_cast<Home*>(_main.data())->setInputs(std::move(inputs));
        break;
    }
    case Screen::welcome:
        if (_main)
            static_cast<Welcome*>(_main.data())->refresh();
        break;
    }
}

void Root::_updateRequest()
{
    if (!shownRequest) {
        const bool closing = _request;
        if (_request) {
            _request->hide();
            _request->deleteLater();
            _request = nullptr;
        }
        _layer->setEnabled(true);
        if (closing)
            _restoreFocus();
        return;
    }
    if (_request && _request->number() == *shownRequest)
        return;
    if (_request) {
        _request->hide();
        _request->deleteLater();
    } else {
        QWidget* focus = QApplication::focusWidget();
        _focusBeforeRequest = focus && isAncestorOf(focus) ? focus : nullptr;
    }
    const QString number = *shownRequest;
    AccessRequest::Actions actions;
    actions.onAccept = [this] { _answer([this] { _session.accept(); }); };
    actions.onDecline = [this] { _answer([this] { _session.reject(); }); };
    actions.onPermissions = [this] {
        _answer([this] {
            _session.reject();
            _store.setConfiguring(true);
        });
    };
    actions.onReport = [this, number] { _answer([this, number] { _report(number, [this] { _session.reject(); }); }); };
    const bool canShare = !_system.status || _system.status->screen;
    // The main screen takes no keyboard focus while the dialog is up.
    _layer->setEnabled(false);
    _request = new AccessRequest(number, _clean(_session.incomingName), canShare, std::move(actions), this);
}

void Root::_restoreFocus()
{
    auto takes = [this](QWidget* w) {
        return w && _layer->isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
               (w->focusPolicy() & Qt::TabFocus);
    };
    QWidget* target = _focusBeforeRequest;
    _focusBeforeRequest = nullptr;
    if (!takes(target)) {
        target = nullptr;
        for (QWidget* w = _layer->nextInFocusChain(); w && w != _layer; w = w->nextInFocusChain())
            if (takes(w)) {
                target = w;
                break;
            }
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void Root::_answer(const std::function<void()>& action)
{
    shownRequest = std::nullopt;
    build();
    action();
}

void Root::_report(const QString& number, const std::function<void()>& action)
{
    action();
    _store.block(number);
    _session.report(number);
    reportedHere = number;
    build();
}

void Root::_onSession()
{
    Session& s = _session;
    const std::optional<QString> pending = s.incomingId;
    if (s.phase == Phase::requested && pending && !shownRequest) {
        if (s.sharing) {
            s.reject();
        } else if (_store.blocked().contains(*pending)) {
            s.reject(); // no dialog; the phase becomes declinedByMe
        } else {
            detach(_system.attention(), "attention");
            NvModal::closeAll(this);
            closePopups();
            shownRequest = pending;
        }
    } else if (!pending && shownRequest) {
        // Accepted, declined, timed out or withdrawn.
        shownRequest = std::nullopt;
    }
    if (s.phase == Phase::requested || s.phase == Phase::waiting || s.viewing || s.sharing)
        reportedHere.reset();
    if (s.viewing && !wasViewing && s.peerId)
        _store.seen(*s.peerId, _clean(s.peerName), s.peerMac, s.peerOs);
    if (s.viewing || s.sharing)
        stripEnded = false;
    wasViewing = s.viewing;
    if (s.sharing != stripOn) {
        stripOn = s.sharing;
        _switchStrip(stripOn);
    }
    build();
}

void Root::_switchStrip(bool on)
{
    QPointer<Root> self(this);
    [](QPointer<Root> self, SystemInfo& system, bool on) -> QCoro::Task<void> {
        try {
            co_await system.strip(on);
            if (!on && self && std::exchange(self->_activateWhenBack, false)) {
                if (QWidget* w = self->window())
                    w->activateWindow();
                if (self->_main && !self->_main->isAncestorOf(QApplication::focusWidget()))
                    focusInitial(self->_main);
            }
        } catch (const std::exception&) {
            // Nobody stays connected without the notice bar; a failure to turn it off is ignored.
            if (on && self)
                self->_endWithoutStrip();
        }
    }(self, _system, on);
}

void Root::_endWithoutStrip()
{
    if (!_session.sharing)
        return;
    stripEnded = true;
    _session.hangUp();
    build();
}

void Root::_watch()
{
    QStringList ids;
    for (const Contact& c : _store.contacts())
        ids.append(c.id);
    if (ids == watchedIds)
        return;
    watchedIds = ids;
    _session.watch(ids);
}

// ---- NevlorApp --------------------------------------------------------------------------

NevlorApp::NevlorApp(Session& session, Store& store, SystemInfo& system, QWidget* parent)
    : NevlorApp(session, store, system, QLocale::system().uiLanguages(), parent)
{}

NevlorApp::NevlorApp(Session& session, Store& store, SystemInfo& system, QStringList systemLanguages, QWidget* parent)
    : QWidget(parent)
    , _store(store)
    , _scope(std::move(systemLanguages))
{
    setObjectName(QStringLiteral("nevlor-app"));
    _scope.install(this);
    // The language follows the store before Root rebuilds on the same notification.
    connect(&_store, &Store::changed, this, [this] { _follow(); });
    _follow();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _root = new Root(session, store, system, this);
    layout->addWidget(_root);
    connect(&_scope, &LocalizationScope::changed, _root, [this] { _root->build(); });
}

NevlorApp::~NevlorApp() { disconnect(&_store, nullptr, this, nullptr); }

void NevlorApp::_follow()
{
    _scope.follow(_store.language());
    if (QWidget* w = window()) {
        w->setWindowTitle(AppLocalizations::of(this).appTitle());
        if (w != this)
            setAccessibleRole(w, QAccessible::Window); // read as the app's frame
    }
}

} // namespace nevlor
