#include "access_request.h"

#include "app/l10n/app_localizations.h"
#include "app/session/number.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_widgets.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QTimer>

namespace nevlor {

using namespace std::chrono_literals;

AccessRequest::AccessRequest(QString number, std::optional<QString> name, bool canShare, Actions actions,
                             QWidget* parent)
    : QWidget(parent)
    , _number(std::move(number))
    , _name(std::move(name))
    , _canShare(canShare)
    , _actions(std::move(actions))
{
    const auto& theme = Nv::theme();
    setObjectName(QStringLiteral("request"));
    // Cover the whole window, and follow it when it is resized.
    setGeometry(parent->rect());
    parent->installEventFilter(this);

    // The card: the countdown bar and the warning on top, the body below (it scrolls on a low
    // window), and the buttons at the bottom, always in view. _fit() sizes and centres it.
    _card = new QFrame(this);
    _card->setObjectName(QStringLiteral("request-card"));
    // Read out as an alert: its name is the headline, its description everything it says.
    setAccessibleRole(_card, QAccessible::AlertMessage);
    _card->setStyleSheet(QStringLiteral("#request-card { background: #ffffff; border-radius: 12px; }"));

    auto* card = new QVBoxLayout(_card);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);

    _progress = new QProgressBar(_card);
    _progress->setObjectName(QStringLiteral("request-progress"));
    _progress->setRange(0, 60);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    setReadOnlyProgress(_progress, QString());
    _progress->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: %1; border-top-left-radius: 12px;"
                                            " border-top-right-radius: 12px; }"
                                            " QProgressBar::chunk { background: %2; }")
                                 .arg(theme.outline.name(), theme.primary.name()));
    card->addWidget(_progress);

    auto* band = _band = new QFrame(_card);
    band->setObjectName(QStringLiteral("request-warning"));
    band->setStyleSheet(QStringLiteral("#request-warning { background: %1; }").arg(theme.dark.name()));
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(24, 16, 24, 16);
    bandLayout->setSpacing(4);
    _warning = nvParagraph(Nv::Text::titleLarge, "onDark", band);
    _warningDetail = nvParagraph(Nv::Text::bodyMedium, "onDarkMuted", band);
    bandLayout->addWidget(_warning);
    bandLayout->addWidget(_warningDetail);
    card->addWidget(band);

    _body = new QWidget;
    _body->setAutoFillBackground(false);
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(24, 20, 24, 8);
    body->setSpacing(6);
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

    _scroll = nvScrollArea(_card); // the body scrolls; only the buttons are tab stops
    _scroll->setAttribute(Qt::WA_TranslucentBackground);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setWidget(_body);
    card->addWidget(_scroll, 1);
    refitAfterLayout(_body, [this] { _fit(); });

    _buttonRow = new QWidget(_card);
    auto* buttons = new QHBoxLayout(_buttonRow);
    buttons->setContentsMargins(24, 12, 24, 20);
    buttons->setSpacing(12);
    _decline = nvButton(NvButton::outlined, _buttonRow);
    _decline->setObjectName(QStringLiteral("request-decline"));
    _decline->setAutoDefault(true);
    _main = nvButton(NvButton::filled, _buttonRow);
    _main->setObjectName(_canShare ? QStringLiteral("request-accept") : QStringLiteral("request-permissions"));
    _main->setAutoDefault(true);
    _report = nvButton(NvButton::text, _buttonRow);
    _report->setObjectName(QStringLiteral("request-report"));
    _report->setAutoDefault(true);
    buttons->addWidget(_decline);
    buttons->addWidget(_main);
    buttons->addStretch(1);
    buttons->addWidget(_report);
    card->addWidget(_buttonRow);

    connect(_decline, &QPushButton::clicked, this, [this] { _answer(_actions.onDecline); });
    connect(_main, &QPushButton::clicked, this,
            [this] { _answer(_canShare ? _actions.onAccept : _actions.onPermissions); });
    connect(_report, &QPushButton::clicked, this, [this] { _answer(_actions.onReport); });

    setTabOrder(_decline, _main);
    setTabOrder(_main, _report);
    _retranslate();

    _timer = Clock::instance().periodic(1s, [this] { _tick(); });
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

    _card->setAccessibleName(_headline->text());
    QStringList said{_warning->text(), _warningDetail->text(), _numberLine->text()};
    if (_nameNote)
        said.append(_nameNote->text());
    said += {_canHeading->text(), _canSee->text(), _canControl->text(), _howToEnd->text()};
    if (_cannotShare)
        said.append(_cannotShare->text());
    said.append(_countdown->text());
    _card->setAccessibleDescription(said.join(QLatin1Char('\n')));
}

bool AccessRequest::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void AccessRequest::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _fit();
}

void AccessRequest::_fit()
{
    // As wide as the window allows up to 520, as high as the content up to the window: on a low
    // window the body scrolls between the warning and the buttons.
    const int margin = 16;
    const int width = std::max(200, std::min(520, this->width() - 2 * margin));
    auto heightAt = [width](QWidget* w) {
        if (w->layout())
            w->layout()->activate();
        return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
    };
    const int fixed = _progress->height() + heightAt(_band) + heightAt(_buttonRow);
    const int wanted = fixed + heightAt(_body);
    const int height = std::max(fixed, std::min(wanted, this->height() - 2 * margin));
    _card->setFixedSize(width, height);
    _card->move((this->width() - width) / 2, std::max(0, (this->height() - height) / 2));
    // The warning band and the bar follow the card's rounded corners.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, width, height), 12, 12);
    _card->setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void AccessRequest::paintEvent(QPaintEvent*)
{
    // The barrier: dark and mostly opaque over the whole window.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(8, 20, 30, 217));
}

void AccessRequest::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // a click on the barrier does nothing, and reaches nothing below
}

void AccessRequest::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        _retranslate();
    QWidget::changeEvent(event);
}

void AccessRequest::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    raise();
    if (_focusRequested)
        return;
    _focusRequested = true;
    // After the first frame: the Decline button takes the keyboard, so Enter or Space declines.
    // A screen reader meets the alert (its title, then what it says) on the way to the button.
    QTimer::singleShot(0, this, [this] { _decline->setFocus(Qt::OtherFocusReason); });
}

} // namespace nevlor
