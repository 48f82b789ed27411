#include "nv_widgets.h"

#include "nv_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace nevlor {

QLabel* nvLabel(Nv::Text style, const char* tone, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFont(Nv::font(style));
    if (tone)
        label->setProperty("nvTone", QString::fromLatin1(tone));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* nvParagraph(Nv::Text style, const char* tone, QWidget* parent)
{
    QLabel* label = nvLabel(style, tone, parent);
    label->setWordWrap(true);
    return label;
}

QPushButton* nvButton(NvButton kind, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    const char* names[] = {"filled", "outlined", "text", "link"};
    button->setProperty("nvButton", QString::fromLatin1(names[static_cast<int>(kind)]));
    button->setCursor(Qt::PointingHandCursor);
    // Enter presses a focused button, as Space does (outside dialogs Qt only does this for
    // auto-default buttons).
    button->setAutoDefault(true);
    QFont font = Nv::font(Nv::Text::labelLarge);
    if (kind == NvButton::link) {
        font = Nv::font(Nv::Text::bodyMedium);
        font.setBold(true);
        font.setUnderline(true);
    }
    button->setFont(font);
    return button;
}

QToolButton* nvIconButton(NvIcon icon, const QColor& color, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setProperty("nvButton", QStringLiteral("icon"));
    button->setIcon(nvIcon(icon, color, 22));
    button->setIconSize(QSize(22, 22));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QFrame* nvLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setProperty("nvLine", true);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

QScrollArea* nvScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

QVBoxLayout* nvCentredColumn(QScrollArea* scroll, const QMargins& margins, int maxWidth)
{
    auto* area = new QWidget;
    auto* rows = new QVBoxLayout(area);
    rows->setContentsMargins(margins);
    rows->addStretch(1);
    // The column takes the width up to its maximum; only what is left goes to both sides, so that
    // columns of the same width line up.
    auto* row = new QHBoxLayout;
    row->addStretch(0);
    auto* column = new QWidget;
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(column, 1);
    row->addStretch(0);
    rows->addLayout(row);
    rows->addStretch(1);
    scroll->setWidget(area);

    auto* content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    return content;
}

namespace {

// Draws `icon` on a 24 x 24 grid.
void paintIcon(QPainter& p, NvIcon icon, const QColor& color)
{
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto fill = [&] {
        p.setBrush(color);
        p.setPen(Qt::NoPen);
    };
    switch (icon) {
    case NvIcon::warning: {
        QPainterPath tri;
        tri.moveTo(12, 3);
        tri.lineTo(22, 20.5);
        tri.lineTo(2, 20.5);
        tri.closeSubpath();
        p.drawPath(tri);
        p.drawLine(QPointF(12, 9.5), QPointF(12, 14));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 17.3), 0.6, 0.6);
        break;
    }
    case NvIcon::copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(16, 4.5), QPointF(6, 4.5), QPointF(4.5, 6), QPointF(4.5, 17)}));
        break;
    case NvIcon::check: p.drawPolyline(QPolygonF({QPointF(4.5, 12.5), QPointF(9.5, 17.5), QPointF(19.5, 6.5)})); break;
    case NvIcon::checkCircle:
        fill();
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.3), QPointF(10.7, 15.5), QPointF(16.5, 9)}));
        break;
    case NvIcon::info:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 7.7), 0.6, 0.6);
        break;
    case NvIcon::search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
    case NvIcon::filter:
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(7, 12), QPointF(17, 12));
        p.drawLine(QPointF(10, 17), QPointF(14, 17));
        break;
    case NvIcon::add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case NvIcon::folder: {
        QPainterPath path;
        path.moveTo(3.5, 7);
        path.lineTo(3.5, 18.5);
        path.lineTo(20.5, 18.5);
        path.lineTo(20.5, 8.5);
        path.lineTo(11.5, 8.5);
        path.lineTo(9.5, 5.5);
        path.lineTo(3.5, 5.5);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case NvIcon::more:
        fill();
        for (qreal y : {6.0, 12.0, 18.0})
            p.drawEllipse(QPointF(12, y), 1.8, 1.8);
        break;
    case NvIcon::monitor:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 12), 1.5, 1.5);
        p.drawLine(QPointF(8.5, 20), QPointF(15.5, 20));
        p.drawLine(QPointF(12, 16.5), QPointF(12, 20));
        break;
    case NvIcon::laptop:
        p.drawRoundedRect(QRectF(5, 5, 14, 10), 1.5, 1.5);
        p.drawLine(QPointF(2.5, 18.5), QPointF(21.5, 18.5));
        break;
    case NvIcon::desktop:
        p.drawRoundedRect(QRectF(2.5, 4.5, 13, 10), 1.5, 1.5);
        p.drawLine(QPointF(6.5, 18.5), QPointF(11.5, 18.5));
        p.drawLine(QPointF(9, 14.5), QPointF(9, 18.5));
        p.drawRoundedRect(QRectF(17.5, 4.5, 4, 14), 1, 1);
        break;
    case NvIcon::eye: {
        QPainterPath path;
        path.moveTo(2, 12);
        path.cubicTo(6, 5, 18, 5, 22, 12);
        path.cubicTo(18, 19, 6, 19, 2, 12);
        p.drawPath(path);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        break;
    }
    case NvIcon::mouse:
        p.drawRoundedRect(QRectF(6.5, 3, 11, 18), 5.5, 5.5);
        p.drawLine(QPointF(12, 6.5), QPointF(12, 10));
        break;
    case NvIcon::language:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case NvIcon::dot:
        fill();
        p.drawEllipse(QPointF(12, 12), 8, 8);
        break;
    }
}

} // namespace

QPixmap nvPixmap(NvIcon icon, const QColor& color, int size, qreal devicePixelRatio)
{
    // Screens ask for the same few icons on every rebuild: draw each once.
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(int(icon)).arg(color.rgba()).arg(size).arg(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    if (cache.size() > 512)
        cache.clear();
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    paintIcon(p, icon, color);
    p.end();
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon nvIcon(NvIcon icon, const QColor& color, int size)
{
    QIcon result;
    result.addPixmap(nvPixmap(icon, color, size, 1.0));
    result.addPixmap(nvPixmap(icon, color, size, 2.0));
    return result;
}

QPixmap brandPixmap(int size, qreal devicePixelRatio)
{
    QPixmap source(QStringLiteral(":/assets/brand/icon.png"));
    if (source.isNull())
        return {};
    QPixmap scaled = source.scaled(QSize(size, size) * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

void nvTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

namespace {

class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(QWidget* w)
        : QAccessibleWidget(w, QAccessible::Link)
    {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? static_cast<QPushButton*>(widget())->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            static_cast<QPushButton*>(widget())->click();
    }
};

QAccessibleInterface* linkFactory(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QPushButton*>(object);
    if (widget && widget->property("nvAccessibleLink").toBool())
        return new LinkAccessible(widget);
    return nullptr;
}

} // namespace

void announceAsLink(QPushButton* button)
{
    static const bool installed = [] {
        QAccessible::installFactory(linkFactory);
        return true;
    }();
    (void)installed;
    button->setProperty("nvAccessibleLink", true);
}

void setLiveText(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return;
    label->setText(text);
    // The accessible name follows the text, and the new text is announced.
    label->setAccessibleName(text);
    announce(label, text);
}

bool focusInitial(QWidget* screen)
{
    if (!screen)
        return false;
    const auto children = screen->findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (w->property("nvAutofocus").toBool() && w->isVisibleTo(screen->window()) && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    for (QWidget* w = screen->nextInFocusChain(); w && w != screen; w = w->nextInFocusChain()) {
        if (screen->isAncestorOf(w) && w->isVisibleTo(screen->window()) && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later, not now: the widget may be the button whose click led here.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* child = item->layout())
            clearLayout(child);
        delete item;
    }
}

namespace {

class LayoutFollower : public QObject {
public:
    LayoutFollower(QWidget* content, std::function<void()> fit)
        : QObject(content)
        , _fit(std::move(fit))
    {
        content->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::LayoutRequest && !_queued) {
            // From the event loop, after the layout has handled the request: fitting resizes.
            _queued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    _queued = false;
                    _fit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> _fit;
    bool _queued = false;
};

} // namespace

void refitAfterLayout(QWidget* content, std::function<void()> fit) { new LayoutFollower(content, std::move(fit)); }

} // namespace nevlor
