#include "contact_row.h"

#include "app/l10n/app_localizations.h"
#include "app/session/number.h"
#include "app/ui/contacts/contacts.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_widgets.h"
#include "app/ui/widgets/elided_label.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nevlor {

QString systemText(Os system, const AppLocalizations& l)
{
    switch (system) {
    case Os::macos: return l.systemMac();
    case Os::linuxOs: return l.systemLinux();
    case Os::windows: break;
    }
    return l.systemWindows();
}

ContactRow::ContactRow(Contacts* list, const QString& id)
    : QWidget(list)
    , _id(id)
{
    setObjectName(QStringLiteral("contact-") + id);
    setAccessibleRole(this, QAccessible::ListItem);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(nvLine());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(4, 10, 0, 10);
    row->setSpacing(14);
    _icon = new QLabel;
    _icon->setFixedSize(28, 28);
    row->addWidget(_icon);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    _title = new ElidedLabel;
    _title->setFont(Nv::font(Nv::Text::titleMedium));
    _details = new ElidedLabel;
    _details->setFont(Nv::digits(Nv::font(Nv::Text::bodySmall)));
    nvTextColor(_details, Nv::theme().onSurfaceVariant);
    text->addWidget(_title);
    text->addWidget(_details);
    row->addLayout(text, 1);
    _dot = new QLabel;
    _dot->setFixedSize(10, 10);
    _state = nvLabel(Nv::Text::bodySmall);
    _state->setObjectName(QStringLiteral("contact-state-") + id);
    row->addWidget(_dot);
    row->addWidget(_state);
    row->addSpacing(6);
    _connect = nvButton(NvButton::outlined);
    _connect->setObjectName(QStringLiteral("contact-connect-") + id);
    // Hidden for a blocked number, its place kept so that the rows stay aligned.
    QSizePolicy keep = _connect->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    _connect->setSizePolicy(keep);
    row->addWidget(_connect);
    _menuButton = nvIconButton(NvIcon::more, Nv::theme().onSurfaceVariant);
    _menuButton->setObjectName(QStringLiteral("contact-menu-") + id);
    setAccessibleRole(_menuButton, QAccessible::ButtonMenu);
    _menuButton->setPopupMode(QToolButton::InstantPopup);
    _menu = new QMenu(_menuButton);
    _edit = _menu->addAction(QString());
    _edit->setObjectName(QStringLiteral("contact-edit"));
    _remove = _menu->addAction(QString());
    _remove->setObjectName(QStringLiteral("contact-remove"));
    _menuButton->setMenu(_menu);
    row->addWidget(_menuButton);
    outer->addLayout(row);

    connect(_connect, &QPushButton::clicked, this, [list, this] { _connectTo(list); });
    connect(_edit, &QAction::triggered, this, [list, this] {
        if (_shown)
            list->edit(_shown->contact);
    });
    connect(_remove, &QAction::triggered, this, [list, this] { _removeFrom(list); });
}

void ContactRow::set(const Shown& shown, const QString& details, const AppLocalizations& l)
{
    if (shows(shown))
        return;
    _shown = shown;
    const Contact& contact = shown.contact;
    const std::optional<bool> online = shown.online;
    const Nv::Theme& t = Nv::theme();
    const std::optional<Os> system = contact.system();
    const NvIcon icon = !system ? NvIcon::monitor : (*system == Os::macos ? NvIcon::laptop : NvIcon::desktop);
    _icon->setPixmap(nvPixmap(icon, t.onSurfaceVariant, 28, devicePixelRatioF()));
    _icon->setAccessibleName(system ? systemText(*system, l) : QString());
    _title->setText(contact.label());
    _details->setText(details);
    _dot->setVisible(online.has_value());
    _state->setVisible(online.has_value());
    if (online) {
        _dot->setPixmap(*online ? nvPixmap(NvIcon::dot, t.ok, 10, devicePixelRatioF()) : hollowDot());
        _state->setText(*online ? l.statusOnline() : l.statusOffline());
        Nv::tag(_state, "nvTone", *online ? "ok" : "muted");
        // As wide as the longer of both words, so the dots of all rows stand in one column.
        const QFontMetrics metrics(_state->font());
        const auto wide = [&](const QString& text) {
            return metrics.boundingRect(QRect(0, 0, 1000, 100), int(_state->alignment()), text).width();
        };
        _state->setMinimumWidth(std::max(wide(l.statusOnline()), wide(l.statusOffline())));
    }
    // Read as one item: who, the number when a name stands for it, and whether it is online.
    QStringList said{contact.label()};
    if (contact.label() != fmtId(contact.id))
        said << fmtId(contact.id);
    if (online)
        said << (*online ? l.statusOnline() : l.statusOffline());
    setAccessibleName(said.join(QStringLiteral(", ")));
    _connect->setVisible(!shown.blocked);
    _connect->setText(l.connectButton());
    _connect->setAccessibleName(l.connectButton() + QStringLiteral(" ") + contact.label());
    _menuButton->setToolTip(l.moreOptions());
    _menuButton->setAccessibleName(l.moreOptions() + QStringLiteral(" ") + contact.label());
    _menu->setAccessibleName(_menuButton->accessibleName());
    _menu->setWindowTitle(_menuButton->accessibleName());
    _edit->setText(l.editNameAndFolder());
    _remove->setText(l.removeContact());
}

QPixmap ContactRow::hollowDot() const
{
    const qreal dpr = devicePixelRatioF();
    QPixmap pixmap(QSize(10, 10) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Nv::theme().onSurfaceVariant, 1.5));
    p.drawEllipse(QRectF(1, 1, 8, 8));
    return pixmap;
}

void ContactRow::_connectTo(Contacts* list) { list->connectTo(_id); }

void ContactRow::_removeFrom(Contacts* list) { list->remove(_id); }

} // namespace nevlor
