#include "sharing_strip.h"

#include "app/l10n/app_localizations.h"
#include "app/session/monitor.h"
#include "app/session/number.h"
#include "app/ui/request/sas_check.h"
#include "app/ui/theme/nv_widgets.h"
#include "app/ui/widgets/elided_label.h"

#include <QBoxLayout>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace nevlor {

SharingStrip::SharingStrip(QString name, QString number, std::optional<QString> code, std::function<void()> onEnd,
                           std::function<void()> onReport, QWidget* parent)
    : QWidget(parent)
    , _name(std::move(name))
    , _number(std::move(number))
{
    const auto& theme = Nv::theme();
    setObjectName(QStringLiteral("strip"));
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, theme.dark);
    dark.setColor(QPalette::WindowText, theme.onDark);
    setPalette(dark);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 12, 4);
    row->setSpacing(12);

    _eye = new QLabel(this);
    _eye->setObjectName(QStringLiteral("strip-eye"));
    _eye->setPixmap(nvPixmap(NvIcon::eye, theme.onDark, 24, devicePixelRatioF()));
    row->addWidget(_eye, 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addStretch(1);
    _connected = new ElidedLabel(this);
    _connected->setFont(Nv::font(Nv::Text::titleMedium));
    _connected->setColor(theme.onDark);
    // The safety line is never cut: who sees the screen and what they can do.
    _numberLine = new QLabel(this);
    _numberLine->setObjectName(QStringLiteral("strip-safety"));
    _numberLine->setWordWrap(true);
    _numberLine->setFont(Nv::font(Nv::Text::bodySmall));
    _numberLine->setStyleSheet(QStringLiteral("color: %1;").arg(theme.onDarkMuted.name()));
    _numberLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _connected->setObjectName(QStringLiteral("strip-connected"));
    lines->addWidget(_connected);
    lines->addWidget(_numberLine);
    if (code) {
        _sas = new SasCheck(*code, true, this);
        lines->addWidget(_sas);
    }
    lines->addStretch(1);
    row->addLayout(lines, 1);

    // An icon only, so that the bar's lines keep their room: bright while text may travel, dim when not; the
    // tooltip and the accessible name say it in words.
    _clipboard = nvButton(NvButton::text, this);
    _clipboard->setObjectName(QStringLiteral("strip-clipboard"));
    _clipboard->setProperty("nvOnDark", true);
    _clipboard->setFixedSize(40, 40);
    _clipboard->setIconSize(QSize(22, 22));
    _clipboard->setCheckable(true);
    _clipboard->setChecked(true);
    _clipboard->hide();
    connect(_clipboard, &QPushButton::toggled, this, [this] { _retranslate(); });
    row->addWidget(_clipboard, 0, Qt::AlignVCenter);

    _report = nvButton(NvButton::text, this);
    _report->setObjectName(QStringLiteral("strip-report"));
    _report->setProperty("nvOnDark", true); // light text and focus ring on the dark bar
    connect(_report, &QPushButton::clicked, this, [onReport = std::move(onReport)] { onReport(); });
    row->addWidget(_report, 0, Qt::AlignVCenter);

    _end = nvButton(NvButton::filled, this);
    _end->setObjectName(QStringLiteral("strip-end"));
    _end->setMinimumHeight(44);
    _end->setProperty("nvOnDark", true);
    connect(_end, &QPushButton::clicked, this, [onEnd = std::move(onEnd)] { onEnd(); });
    row->addWidget(_end, 0, Qt::AlignVCenter);

    // End is the first stop: it is what the bar is there for.
    setTabOrder(_end, _clipboard);
    setTabOrder(_clipboard, _report);
    _retranslate();
}

void SharingStrip::offerClipboard(bool on, std::function<void(bool)> onChange)
{
    _clipboard->setChecked(on);
    connect(_clipboard, &QPushButton::toggled, this, [onChange = std::move(onChange)](bool now) { onChange(now); });
    _clipboard->show();
}

void SharingStrip::showWatched(const QString& monitor)
{
    _watchedMonitor = monitor;
    _retranslate();
}

void SharingStrip::setRelinking(bool relinking)
{
    if (relinking == _relinking)
        return;
    _relinking = relinking;
    _retranslate();
}

void SharingStrip::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        _retranslate();
    QWidget::changeEvent(event);
}

void SharingStrip::_retranslate()
{
    const auto& texts = AppLocalizations::of(this);
    _eye->setAccessibleName(texts.stripEyeName());
    // While this computer has several monitors, the title says which one the helper sees: the bar keeps its
    // height.
    _connected->setText(_watchedMonitor.isEmpty() ? texts.stripConnected(_name)
                        : _watchedMonitor == QLatin1String(allMonitors)
                            ? texts.stripWatchedAll(_name)
                            : texts.stripWatchedMonitor(_name, _watchedMonitor));
    // Its two sentences on two lines (who, then what they can do); a narrower bar still wraps words.
    // While the link to the server is made again, the safety line says so instead.
    const QString safety = _relinking ? texts.relinkingNotice() : texts.stripNumberLine(fmtId(_number));
    QString shown = safety;
    if (const qsizetype stop = shown.indexOf(QStringLiteral(". ")); stop >= 0 && !_relinking)
        shown.replace(stop + 1, 1, QLatin1Char('\n'));
    _numberLine->setText(shown);
    _numberLine->setAccessibleName(safety);

    _report->setText(texts.reportButton());
    _report->setToolTip(texts.reportTooltip());
    _report->setAccessibleName(texts.reportButton());
    _report->setAccessibleDescription(texts.reportTooltip());
    const bool clipboardOn = _clipboard->isChecked();
    const auto& theme = Nv::theme();
    _clipboard->setIcon(
        QIcon(nvPixmap(NvIcon::copy, clipboardOn ? theme.onDark : theme.onDarkMuted, 22, devicePixelRatioF())));
    _clipboard->setAccessibleName(texts.stripClipboardName());
    _clipboard->setAccessibleDescription(texts.stripClipboardTooltip());
    _clipboard->setToolTip((clipboardOn ? texts.stripClipboardOn() : texts.stripClipboardOff()) + QStringLiteral("\n") +
                           texts.stripClipboardTooltip());
    _end->setText(texts.endButton());
    _end->setAccessibleName(texts.endButton());
    _end->setAccessibleDescription(texts.stripEndDescription());
    // The bar as a whole: with whom, and that the screen is shared.
    setAccessibleName(_connected->text() + QStringLiteral(". ") + texts.stripEyeName());
}

} // namespace nevlor
