#include "access_request.h"

#include "app/l10n/app_localizations.h"
#include "app/session/number.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_widgets.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

namespace nevlor {

using namespace std::chrono_literals;

AccessRequest::AccessRequest(QString number, std::optional<QString> name, bool canShare, Actions actions,
                             QWidget* anchor)
    : NvModal(anchor, 520, Kind::consent)
    , _number(std::move(number))
    , _name(std::move(name))
    , _canShare(canShare)
    , _actions(std::move(actions))
{
    const auto& theme = Nv::theme();
    setObjectName(QStringLiteral("request"));
    // The card: the countdown bar and the warning on top, the body below (it scrolls on a low
    // window), and the buttons at the bottom, always in view. It is read out as an alert: its
    // name is the headline, its description everything it says.
    card()->setObjectName(QStringLiteral("request-card"));

    _progress = new QProgressBar(card());
    _progress->setObjectName(QStringLiteral("request-progress"));
    _progress->setRange(0, 60);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    setReadOnlyProgress(_progress, QString());
    _progress->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: %1; }"
                                            " QProgressBar::chunk { background: %2; }")
                                 .arg(theme.outline.name(), theme.primary.name()));
    header()->addWidget(_progress);

    auto* band = new QFrame(card());
    band->setObjectName(QStringLiteral("request-warning"));
    band->setStyleSheet(QStringLiteral("#request-warning { background: %1; }").arg(theme.dark.name()));
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(24, 16, 24, 16);
    bandLayout->setSpacing(4);
    _warning = nvParagraph(Nv::Text::titleLarge, "onDark", band);
    _warningDetail = nvParagraph(Nv::Text::bodyMedium, "onDarkMuted", band);
    bandLayout->addWidget(_warning);
    bandLayout->addWidget(_warningDetail);
    header()->addWidget(band);

    _body = new QWidget;
    _body->setAutoFillBackground(false);
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    content()->setContentsMargins(24, 20, 24, 8);
    content()->addWidget(_body);
    _headline = nvParagraph(Nv::Text::titleLarge, nullptr, _body);
    _headline->setObjectName(QStringLiteral("request-headline"));
    body->addWidget(_headline);
    _numberLine = nvLabel(Nv::Text::bodyLarge, "muted", _body);
    _numberLine->setFont(Nv::digits(_numberLine->font()));
    body->addWidget(_numberLine);
    if (_name) {
        _nameNote = nvParagraph(Nv::Text::bodySmall, "muted", _body);
        _nameNote->setObjectName(QStringLiteral("request-name-note"));
        body->addWidget(_nameNote);
    }
    body->addSpacing(12);
    _canHeading = nvParagraph(Nv::Text::titleMedium, nullptr, _body);
    body->addWidget(_canHeading);
    body->addSpacing(4);
    body->addWidget(_can(_canSee, int(NvIcon::eye)));
    body->addWidget(_can(_canControl, int(NvIcon::mouse)));
    _howToEnd = nvParagraph(Nv::Text::bodyMedium, "muted", _body);
    body->addWidget(_howToEnd);
    if (!_canShare) {
        _cannotShare = nvParagraph(Nv::Text::bodyMedium, "accent", _body);
        _cannotShare->setObjectName(QStringLiteral("request-cannot-share"));
        body->addWidget(_cannotShare);
    }
    body->addSpacing(8);
    _countdown = nvLabel(Nv::Text::bodyMedium, "muted", _body);
    _countdown->setObjectName(QStringLiteral("request-countdown"));
    _countdown->setFont(Nv::digits(_countdown->font()));
    body->addWidget(_countdown);

    // Only the buttons are tab stops; the body is read as the alert's description.
    _decline = nvButton(NvButton::outlined);
    _decline->setObjectName(QStringLiteral("request-decline"));
    _main = nvButton(NvButton::filled);
    _main->setObjectName(_canShare ? QStringLiteral("request-accept") : QStringLiteral("request-permissions"));
    _report = nvButton(NvButton::text);
    _report->setObjectName(QStringLiteral("request-report"));
    footer()->setSpacing(12);
    footer()->addWidget(_decline);
    footer()->addWidget(_main);
    footer()->addStretch(1);
    footer()->addWidget(_report);

    connect(_decline, &QPushButton::clicked, this, [this] { _answer(_actions.onDecline); });
    connect(_main, &QPushButton::clicked, this,
            [this] { _answer(_canShare ? _actions.onAccept : _actions.onPermissions); });
    connect(_report, &QPushButton::clicked, this, [this] { _answer(_actions.onReport); });

    setTabOrder(_decline, _main);
    setTabOrder(_main, _report);
    _retranslate();

    _timer = Clock::instance().periodic(1s, [this] { _tick(); });
    // Decline takes the keyboard after the first frame, so Enter or Space declines. A screen
    // reader meets the alert (its title, then what it says) on the way to the button.
    open(_decline, Focus::afterShown);
}

AccessRequest::~AccessRequest() = default;

QWidget* AccessRequest::_can(QLabel*& text, int icon)
{
    const auto& theme = Nv::theme();
    auto* row = new QWidget(_body);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(12);
    auto* image = new QLabel(row);
    image->setPixmap(nvPixmap(static_cast<NvIcon>(icon), theme.primary, 22, devicePixelRatioF()));
    image->setFixedSize(22, 22);
    layout->addWidget(image, 0, Qt::AlignTop);
    text = nvParagraph(Nv::Text::bodyLarge, nullptr, row);
    layout->addWidget(text, 1);
    return row;
}

// The root screen removes the dialog before it runs the chosen action. So the action runs from
// the event loop, after the click or tick that chose it has returned, and only while this
// dialog still stands: a removed dialog never declines.
void AccessRequest::_answer(const std::function<void()>& action)
{
    if (!action)
        return;
    QMetaObject::invokeMethod(
        qApp,
        [dialog = QPointer<AccessRequest>(this), action] {
            if (dialog)
                action();
        },
        Qt::QueuedConnection);
}

void AccessRequest::_tick()
{
    --_left;
    _progress->setValue(std::max(_left, 0));
    const QString countdown = AppLocalizations::of(this).requestCountdown(_left);
    _countdown->setText(countdown);
    // Read out at a few moments only, not every second: the dialog's description says the
    // whole minute when it appears.
    if (_left == 30 || _left == 10 || _left == 5) {
        _countdown->setAccessibleName(countdown);
        announce(this, countdown);
    }
    if (_left < 1) {
        _timer->stop();
        _answer(_actions.onDecline);
    }
}

void AccessRequest::_retranslate()
{
    const auto& texts = AppLocalizations::of(this);
    const QString who = _name ? *_name : fmtId(_number);
    _warning->setText(texts.requestWarning());
    _warningDetail->setText(texts.requestWarningDetail());
    _headline->setText(texts.requestHeadline(who));
    _numberLine->setText(texts.requestNumberLine(fmtId(_number)));
    if (_nameNote)
        _nameNote->setText(texts.requestNameNotVerified());
    _canHeading->setText(texts.requestCanHeading());
    _canSee->setText(texts.requestCanSee());
    _canControl->setText(texts.requestCanControl());
    _howToEnd->setText(texts.requestHowToEnd());
    if (_cannotShare)
        _cannotShare->setText(texts.requestCannotShare());
    _progress->setValue(_left);
    _progress->setAccessibleName(texts.requestTimeLeft());
    _countdown->setText(texts.requestCountdown(_left));
    _countdown->setAccessibleName(_countdown->text());
    _decline->setText(texts.declineButton());
    _main->setText(_canShare ? texts.acceptButton() : texts.permissionsButton());
    _report->setText(texts.reportButton());
    _report->setToolTip(texts.reportTooltip());
    for (QPushButton* button : {_decline, _main, _report})
        button->setAccessibleName(button->text());
    _report->setAccessibleDescription(texts.reportTooltip());

    card()->setAccessibleName(_headline->text());
    QStringList said{_warning->text(), _warningDetail->text(), _numberLine->text()};
    if (_nameNote)
        said.append(_nameNote->text());
    said += {_canHeading->text(), _canSee->text(), _canControl->text(), _howToEnd->text()};
    if (_cannotShare)
        said.append(_cannotShare->text());
    said.append(_countdown->text());
    card()->setAccessibleDescription(said.join(QLatin1Char('\n')));
}

void AccessRequest::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        _retranslate();
    QWidget::changeEvent(event);
}

void AccessRequest::dismiss() { _answer(_actions.onDecline); }

} // namespace nevlor
