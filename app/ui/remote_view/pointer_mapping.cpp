#include "pointer_mapping.h"

#include <QLineF>

#include <algorithm>

namespace nevlor {

std::optional<QPointF> normalisedPosition(QPointF position, QSize videoSize, QSizeF areaSize)
{
    const int vw = videoSize.width();
    const int vh = videoSize.height();
    if (vw <= 0 || vh <= 0)
        return std::nullopt;
    const qreal w = areaSize.width();
    const qreal h = areaSize.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const qreal s = std::min(w / vw, h / vh);
    const qreal dw = vw * s;
    const qreal dh = vh * s;
    const qreal x = (position.x() - (w - dw) / 2) / dw;
    const qreal y = (position.y() - (h - dh) / 2) / dh;
    if (x < 0 || y < 0 || x > 1 || y > 1)
        return std::nullopt;
    return QPointF(x, y);
}

int ClickSeries::press(const QDateTime& at, QPointF position, int buttons)
{
    const qint64 sinceMs = _lastDownAt.msecsTo(at);
    if (sinceMs >= intervalMs || QLineF(position, _lastDownPos).length() >= distance)
        _clicks = 1;
    else
        ++_clicks;
    _lastDownAt = at;
    _lastDownPos = position;
    _buttons = buttons;
    return _clicks;
}

const char* buttonName(int buttons)
{
    if (buttons & 2)
        return "right";
    if (buttons & 4)
        return "middle";
    return "left";
}

} // namespace nevlor
