#include "home_blocked.h"

#include "app/l10n/app_localizations.h"
#include "app/session/number.h"
#include "app/ui/store/store.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_widgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace nevlor {

namespace {

constexpr int explanationMaxWidth = 720;
constexpr int nameMaxWidth = 240;

} // namespace

// ---- HomeBlocked ------------------------------------------------------------------------

HomeBlocked::HomeBlocked(Store& store, QWidget* parent)
    : QWidget(parent)
    , _store(store)
{
    setObjectName(QStringLiteral("blocked"));
    auto* c = new QVBoxLayout(this);
    c->setContentsMargins(0, 20, 0, 0);
    c->setSpacing(6);
    _heading = nvLabel(Nv::Text::titleMedium);
    c->addWidget(_heading);
    _explanation = nvParagraph(Nv::Text::bodySmall, "muted");
    _explanation->setMaximumWidth(explanationMaxWidth);
    // In a row of its own, so that its height is measured at the width it gets (at most its maximum),
    // not at the list's: measured wider it would take fewer lines than it shows, and squeeze the rows.
    auto* explanationRow = new QHBoxLayout;
    explanationRow->addWidget(_explanation, 1);
    explanationRow->addStretch(0);
    c->addLayout(explanationRow);
    // The numbers, read as a list.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("blocked-list"));
    setAccessibleRole(list, QAccessible::List);
    _rows = new QVBoxLayout(list);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    c->addWidget(list);
}

void HomeBlocked::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    const QStringList blocked = _store.blocked();
    setVisible(!blocked.isEmpty());
    _heading->setText(l.blockedHeading());
    _explanation->setText(l.blockedExplanation());
    // A number saved as a contact shows the contact's name beside it.
    QStringList names;
    for (const QString& number : blocked) {
        QString name;
        for (const Contact& c : _store.contacts())
            if (c.id == number && c.label() != fmtId(number)) {
                name = c.label();
                break;
            }
        names.append(name);
    }
    if (blocked == _shown && names == _shownNames && l.languageCode() == _language)
        return;
    QString focused;
    if (QWidget* f = focusWidget(); f && isAncestorOf(f))
        focused = f->objectName();
    _shown = blocked;
    _shownNames = names;
    _language = l.languageCode();
    clearLayout(_rows);
    // The numbers' column is as wide as the widest of them, and the names' column likewise (up to
    // a limit), so that the Unblock buttons line up whatever the font's figures are like.
    const QFontMetrics digits(Nv::digits(Nv::font(Nv::Text::bodyLarge)));
    const QFontMetrics text(Nv::font(Nv::Text::bodyMedium));
    int numberWidth = 0;
    int nameWidth = 0;
    for (qsizetype i = 0; i < blocked.size(); ++i) {
        numberWidth = std::max(numberWidth, digits.horizontalAdvance(fmtId(blocked[i])));
        nameWidth = std::max(nameWidth, std::min(nameMaxWidth, text.horizontalAdvance(names[i])));
    }
    for (qsizetype i = 0; i < blocked.size(); ++i) {
        const QString& number = blocked[i];
        const QString who = names[i].isEmpty() ? fmtId(number) : names[i];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("blocked-") + number);
        setAccessibleRole(row, QAccessible::ListItem);
        row->setAccessibleName(names[i].isEmpty() ? fmtId(number) : names[i] + QStringLiteral(", ") + fmtId(number));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        // The row keeps the height its button needs; the list around it scrolls instead of squeezing it.
        h->setSizeConstraint(QLayout::SetFixedSize);
        QLabel* shown = nvLabel(Nv::Text::bodyLarge);
        shown->setFont(Nv::digits(Nv::font(Nv::Text::bodyLarge)));
        shown->setText(fmtId(number));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        shown->setFixedWidth(numberWidth + 2);
        h->addWidget(shown, 0, Qt::AlignVCenter);
        if (nameWidth > 0) {
            h->addSpacing(12);
            QLabel* name = nvLabel(Nv::Text::bodyMedium, "muted");
            name->setObjectName(QStringLiteral("blocked-name-") + number);
            name->setText(text.elidedText(names[i], Qt::ElideRight, nameMaxWidth));
            if (name->text() != names[i])
                name->setToolTip(names[i]);
            name->setFixedWidth(nameWidth + 4); // every row alike, so that Unblock lines up
            h->addWidget(name, 0, Qt::AlignVCenter);
        }
        h->addSpacing(12);
        QPushButton* unblock = nvButton(NvButton::text);
        unblock->setObjectName(QStringLiteral("unblock-") + number);
        unblock->setText(l.unblockButton());
        unblock->setAccessibleName(l.unblockButton() + QStringLiteral(" ") + who);
        connect(unblock, &QPushButton::clicked, this, [this, number] { _store.unblock(number); });
        h->addWidget(unblock, 0, Qt::AlignVCenter);
        h->addStretch(1);
        _rows->addWidget(row);
    }
    if (!focused.isEmpty()) {
        if (auto* again = findChild<QWidget*>(focused))
            again->setFocus();
    }
}

} // namespace nevlor
