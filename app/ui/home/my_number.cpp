#include "my_number.h"

#include "app/l10n/app_localizations.h"
#include "app/session/number.h"
#include "app/ui/theme/nv_widgets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

namespace nevlor {

namespace {

constexpr int numberPixelSize = 58;
constexpr auto copiedFor = std::chrono::seconds(2);

} // namespace

// ---- NumberLabel ------------------------------------------------------------------------

NumberLabel::NumberLabel(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("my-number"));
    setTextFormat(Qt::PlainText);
    setProperty("nvTone", QStringLiteral("onDark"));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QFont f = Nv::digits(Nv::font(Nv::Text::headlineMedium));
    f.setPixelSize(numberPixelSize);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    setFont(f);
}

void NumberLabel::setNumber(const QString& grouped)
{
    setText(grouped);
    setAccessibleName(grouped);
    _fit();
}

QSize NumberLabel::minimumSizeHint() const { return {0, 0}; }

void NumberLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    _fit();
}

void NumberLabel::_fit()
{
    // 58 px when it fits, else the largest size that fits: scaled down, never up.
    QFont f = font();
    f.setPixelSize(numberPixelSize);
    const qreal full = QFontMetricsF(f).horizontalAdvance(text());
    const int available = contentsRect().width() - 2;
    int size = numberPixelSize;
    if (full > 0 && available > 0 && full > available)
        size = std::max(8, static_cast<int>(numberPixelSize * available / full));
    if (font().pixelSize() != size) {
        f.setPixelSize(size);
        setFont(f);
    }
}

// ---- MyNumber ---------------------------------------------------------------------------

MyNumber::MyNumber(QString myId, std::function<void()> onSetup, QWidget* parent)
    : MyNumber(std::move(myId), new NumberLabel, nvButton(NvButton::outlined), parent)
{
    _onSetup = std::move(onSetup);
}

MyNumber::MyNumber(QString myId, NumberLabel* number, QPushButton* copy, QWidget* parent)
    : HomeSide(
          Tone::dark, number, copy,
          [this] {
              if (auto run = _onSetup)
                  run();
          },
          parent)
    , _myId(std::move(myId))
    , _number(number)
    , _copyButton(copy)
{
    setObjectName(QStringLiteral("my-number-card"));
    link()->setObjectName(QStringLiteral("fix-it"));
    _copyButton->setObjectName(QStringLiteral("copy-number"));
    _copyButton->setProperty("nvOnDark", true);
    _copyButton->setMinimumWidth(160);
    _number->setNumber(fmtId(_myId));
    connect(_copyButton, &QPushButton::clicked, this, [this] { _copy(); });
}

MyNumber::~MyNumber()
{
    // A running copied-state timer goes with the card; nothing fires afterwards.
    _copiedTimer.reset();
}

void MyNumber::setOnSetup(std::function<void()> onSetup)
{
    _onSetup = std::move(onSetup);
    refresh();
}

void MyNumber::setMyId(const QString& myId)
{
    if (myId == _myId)
        return;
    _myId = myId;
    _number->setNumber(fmtId(_myId));
}

void MyNumber::refresh()
{
    const AppLocalizations& l = AppLocalizations::of(this);
    if (_onSetup)
        setTexts(l.myNumberTitle(), l.myNumberNotSetUp(), l.myNumberFixIt());
    else
        setTexts(l.myNumberTitle(), l.myNumberText());
    const bool copied = copiedState();
    _copyButton->setText(copied ? l.copied() : l.copyNumber());
    _copyButton->setIcon(nvIcon(copied ? NvIcon::check : NvIcon::copy, Nv::theme().onDark, 18));
}

void MyNumber::_copy()
{
    // Exactly as shown, with the spaces.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(fmtId(_myId));
    _copiedTimer.reset();
    _copiedTimer = Clock::instance().singleShot(copiedFor, [this] {
        // Both clocks keep a firing callback alive until it returns, so the timer may go here.
        MyNumber* self = this;
        self->_copiedTimer.reset();
        self->refresh();
    });
    refresh();
}

} // namespace nevlor
