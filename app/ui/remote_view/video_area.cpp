#include "video_area.h"

#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace nevlor {

VideoArea::VideoArea(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("remote-video"));
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    // Every pixel is painted here: no background fill, no compositing with the parent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _waiting = new QLabel(this);
    _waiting->setObjectName(QStringLiteral("remote-waiting"));
    _waiting->setAlignment(Qt::AlignCenter);
    _waiting->setWordWrap(true);
    _waiting->setStyleSheet(QStringLiteral("color: #c8d2da;"));
    _waiting->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VideoArea::present(QImage frame)
{
    _frame = std::move(frame);
    _waiting->setVisible(_frame.isNull());
    update();
}

void VideoArea::setWaitingText(const QString& text) { _waiting->setText(text); }

void VideoArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _waiting->setGeometry(rect().adjusted(24, 0, -24, 0));
}

QRectF VideoArea::pictureRect() const
{
    if (_frame.isNull() || width() <= 0 || height() <= 0)
        return {};
    const qreal s = std::min(qreal(width()) / _frame.width(), qreal(height()) / _frame.height());
    const QSizeF shown(_frame.width() * s, _frame.height() * s);
    return QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void VideoArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (_frame.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(pictureRect(), _frame);
}

} // namespace nevlor
