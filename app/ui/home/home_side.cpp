#include "home_side.h"

#include "app/ui/home/home.h"
#include "app/ui/theme/nv_accessible.h"
#include "app/ui/theme/nv_widgets.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nevlor {

namespace {

constexpr int sideMaxWidth = 460;
constexpr int sideMargin = 28;
constexpr int fieldBoxHeight = 72;

// ---- InlineLinkText ---------------------------------------------------------------------

// A wrapped text whose link follows on its last line when it fits there, else on a line of its
// own. The link is a real button, announced as a link, so it works with the keyboard.
class InlineLinkText : public QWidget {
public:
    InlineLinkText(QLabel* text, QPushButton* link, QWidget* parent = nullptr)
        : QWidget(parent)
        , _text(text)
        , _link(link)
    {
        _text->setParent(this);
        _link->setParent(this);
        _text->setWordWrap(true);
        _text->setContentsMargins(0, 0, 0, 0);
        _text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QSizePolicy policy = sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void changed()
    {
        updateGeometry();
        place(width());
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return const_cast<InlineLinkText*>(this)->place(width, false); }
    QSize sizeHint() const override { return {sideMaxWidth, heightForWidth(sideMaxWidth)}; }
    QSize minimumSizeHint() const override { return {60, heightForWidth(std::max(60, width()))}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width()); }

private:
    // Lays out the text at `width`; places the children when `move`; returns the height.
    int place(int width, bool move = true)
    {
        width = std::max(1, width);
        QTextLayout layout(_text->text(), _text->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        const QFontMetricsF metrics(_text->font());
        qreal y = 0, lastWidth = 0, lastTop = 0, lastHeight = metrics.height();
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            lastTop = y;
            lastWidth = line.naturalTextWidth();
            lastHeight = line.height();
            y += line.height();
        }
        layout.endLayout();
        int textHeight = static_cast<int>(std::ceil(y));
        int height = textHeight;
        if (_link->isVisibleTo(this)) {
            const QSize link = _link->sizeHint();
            const int gap = 6;
            QPoint at;
            if (textHeight > 0 && lastWidth + gap + link.width() <= width) {
                at = QPoint(static_cast<int>(std::ceil(lastWidth)) + gap,
                            static_cast<int>(lastTop + (lastHeight - link.height()) / 2));
            } else {
                at = QPoint(0, textHeight + 2);
                height = textHeight + 2 + link.height();
            }
            height = std::max(height, at.y() + link.height());
            if (move)
                _link->setGeometry(QRect(at, link));
        }
        if (move)
            _text->setGeometry(0, 0, width, textHeight);
        return height;
    }

    QLabel* _text;
    QPushButton* _link;
};

} // namespace

// ---- HomeSide ---------------------------------------------------------------------------

HomeSide::HomeSide(Tone tone, QWidget* field, QWidget* action, std::function<void()> onLink, QWidget* parent)
    : QFrame(parent)
    , _onLink(std::move(onLink))
{
    const bool dark = tone == Tone::dark;
    setProperty("nvPanel", dark ? QStringLiteral("dark") : QStringLiteral("light"));
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = nvScrollArea();
    outer->addWidget(_scroll);

    QVBoxLayout* c = nvCentredColumn(_scroll, QMargins(sideMargin, 20, sideMargin, 20), sideMaxWidth);
    _area = _scroll->widget();
    _column = c->parentWidget();
    _title = nvLabel(Nv::Text::titleLarge, dark ? "onDark" : nullptr);
    _title->setWordWrap(true);
    c->addWidget(_title);
    c->addSpacing(6);
    _text = nvLabel(Nv::Text::bodyMedium, dark ? "onDarkMuted" : "muted");
    _link = nvButton(NvButton::link);
    _link->setObjectName(QStringLiteral("link"));
    announceAsLink(_link);
    _link->hide();
    _textWithLink = new InlineLinkText(_text, _link);
    _textWithLink->setMinimumHeight(42);
    c->addWidget(_textWithLink);
    c->addSpacing(10);
    field->setParent(c->parentWidget());
    field->setFixedHeight(fieldBoxHeight);
    c->addWidget(field);
    c->addSpacing(14);
    c->addWidget(action, 0, Qt::AlignLeft);
    connect(_link, &QPushButton::clicked, this, [this] {
        if (auto run = _onLink)
            run();
    });
}

void HomeSide::setTexts(const QString& title, const QString& text, const std::optional<QString>& link)
{
    _title->setText(title);
    _text->setText(text);
    _link->setVisible(link.has_value());
    if (link)
        _link->setText(*link);
    static_cast<InlineLinkText*>(_textWithLink)->changed();
    _fitNatural();
}

void HomeSide::setNatural(bool natural)
{
    _natural = natural;
    _scroll->setVerticalScrollBarPolicy(natural ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // In the narrow layout the panels share the list's column, so that all three have the same edges.
    _column->setMaximumWidth(natural ? Home::narrowColumnMaxWidth : sideMaxWidth);
    const int margin = natural ? Home::narrowMargin : sideMargin;
    _area->layout()->setContentsMargins(margin, 20, margin, 20);
    if (!natural)
        setMinimumHeight(0);
    _fitNatural();
}

void HomeSide::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    _fitNatural();
}

void HomeSide::_fitNatural()
{
    // In the narrow layout the panel takes the height its content needs at its width.
    if (!_natural || width() <= 0)
        return;
    _area->layout()->activate();
    const int needed = _area->hasHeightForWidth() ? _area->heightForWidth(width()) : _area->sizeHint().height();
    if (needed != minimumHeight())
        setMinimumHeight(needed);
}

} // namespace nevlor
