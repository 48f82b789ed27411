#include "home_setup.h"

#include "app/l10n/app_localizations.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace nevlor {

// ---- HomeSetup --------------------------------------------------------------------------

HomeSetup::HomeSetup(std::function<void()> onSetup, QWidget* parent)
    : QFrame(parent)
    , _onSetup(std::move(onSetup))
{
    setObjectName(QStringLiteral("setup-banner"));
    setProperty("nvPanel", QStringLiteral("band"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 10, 24, 10);
    row->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(nvPixmap(NvIcon::warning, Nv::theme().warning, 22, devicePixelRatioF()));
    row->addWidget(icon);
    _text = nvParagraph(Nv::Text::titleMedium);
    row->addWidget(_text, 1);
    _button = nvButton(NvButton::filled);
    _button->setObjectName(QStringLiteral("setup"));
    row->addWidget(_button);
    connect(_button, &QPushButton::clicked, this, [this] {
        if (auto run = _onSetup)
            run();
    });
}

void HomeSetup::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    _text->setText(l.setupBanner());
    _button->setText(l.setupButton());
}

} // namespace nevlor
