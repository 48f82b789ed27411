#include "home_footer.h"

#include "app/l10n/app_localizations.h"
#include "app/ui/store/store.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_widgets.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace nevlor {

namespace {

QPixmap statusDot(bool online, qreal dpr)
{
    const Nv::Theme& t = Nv::theme();
    QPixmap pixmap(QSize(12, 12) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (online) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.ok);
    } else {
        p.setPen(QPen(t.onSurfaceVariant, 1.5));
        p.setBrush(Qt::NoBrush);
    }
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    return pixmap;
}

} // namespace

bool isOnlinePhase(Phase phase) { return phase != Phase::connecting && phase != Phase::serverDown; }

// ---- HomeFooter -------------------------------------------------------------------------

HomeFooter::HomeFooter(Store& store, QWidget* parent)
    : QFrame(parent)
    , _store(store)
{
    setObjectName(QStringLiteral("footer"));
    setProperty("nvPanel", QStringLiteral("band"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 4, 16, 4);
    row->setSpacing(10);
    _dot = new QLabel;
    _dot->setObjectName(QStringLiteral("status-dot"));
    _dot->setFixedSize(12, 12);
    row->addWidget(_dot);
    _status = nvParagraph(Nv::Text::bodyMedium);
    _status->setObjectName(QStringLiteral("status"));
    setAccessibleRole(_status, QAccessible::StatusBar);
    _status->setMinimumWidth(40);
    _reason = nvParagraph(Nv::Text::bodySmall, "muted");
    _reason->setObjectName(QStringLiteral("status-reason"));
    _reason->setMinimumWidth(40);
    _reason->hide();
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(_status);
    lines->addWidget(_reason);
    row->addLayout(lines, 1);
    _reconnect = nvButton(NvButton::text);
    _reconnect->setObjectName(QStringLiteral("reconnect"));
    row->addWidget(_reconnect);
    _permissions = nvButton(NvButton::text);
    _permissions->setObjectName(QStringLiteral("permissions-button"));
    row->addWidget(_permissions);
    _language = new QToolButton;
    _language->setObjectName(QStringLiteral("language"));
    setAccessibleRole(_language, QAccessible::ButtonMenu);
    _language->setProperty("nvButton", QStringLiteral("text"));
    _language->setCursor(Qt::PointingHandCursor);
    _language->setFocusPolicy(Qt::StrongFocus);
    _language->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _language->setIcon(nvIcon(NvIcon::language, Nv::theme().primary, 18));
    _language->setPopupMode(QToolButton::InstantPopup);
    _languageMenu = new QMenu(_language);
    _languageMenu->setObjectName(QStringLiteral("language-menu"));
    _language->setMenu(_languageMenu);
    row->addWidget(_language);
    connect(_languageMenu, &QMenu::aboutToShow, this, [this] { _buildLanguageMenu(); });
    connect(_permissions, &QPushButton::clicked, this, [this] {
        if (auto run = _onPermissions)
            run();
    });
    connect(_reconnect, &QPushButton::clicked, this, [this] {
        if (auto run = _onReconnect)
            run();
    });
}

void HomeFooter::set(Phase phase, const std::optional<QString>& notice, bool setupNeeded,
                     std::function<void()> onPermissions, std::function<void()> onReconnect, const QString& reason)
{
    const AppLocalizations& l = AppLocalizations::of(this);
    const bool online = isOnlinePhase(phase);
    _dot->setPixmap(statusDot(online, devicePixelRatioF()));
    _dot->setAccessibleName(online ? l.statusOnline() : l.statusOffline());
    _dot->setProperty("online", online);
    QString text;
    if (notice)
        text = *notice;
    else if (phase == Phase::ready && setupNeeded)
        text = l.footerNotSetUp();
    else
        text = phaseText(l, phase);
    setLiveText(_status, text);
    setLiveText(_reason, reason);
    _reason->setVisible(!reason.isEmpty());
    _onReconnect = std::move(onReconnect);
    _reconnect->setVisible(static_cast<bool>(_onReconnect));
    _reconnect->setText(l.reconnectButton());
    _onPermissions = std::move(onPermissions);
    _permissions->setVisible(static_cast<bool>(_onPermissions));
    _permissions->setText(l.permissionsButton());
    _language->setText(l.languageMenu());
    _language->setToolTip(l.languageMenu());
    _language->setAccessibleName(l.languageMenu());
    _languageMenu->setAccessibleName(l.languageMenu());
    _languageMenu->setWindowTitle(l.languageMenu());
}

void HomeFooter::_buildLanguageMenu()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    _languageMenu->clear();
    auto* group = new QActionGroup(_languageMenu);
    const QString current = _store.language().value_or(QString());
    const struct {
        QString text;
        QString value;
        const char* key;
    } entries[] = {
        {l.languageSystem(), QString(), "lang-system"},
        {l.languagePortuguese(), QStringLiteral("pt"), "lang-pt"},
        {l.languageEnglish(), QStringLiteral("en"), "lang-en"},
    };
    for (const auto& entry : entries) {
        QAction* action = _languageMenu->addAction(entry.text);
        action->setObjectName(QLatin1String(entry.key));
        action->setCheckable(true);
        action->setChecked(entry.value == current);
        group->addAction(action);
        const QString value = entry.value;
        // Choosing the entry in force still writes the store.
        connect(action, &QAction::triggered, this,
                [this, value] { _store.setLanguage(value.isEmpty() ? std::nullopt : std::optional<QString>(value)); });
    }
}

} // namespace nevlor
