// From a pointer position in the video area to the normalised position on the remote picture,
// and the counting of quick presses into click series.
#pragma once

#include <QDateTime>
#include <QPointF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace nevlor {

// The picture of videoSize is shown letterboxed (contain) and centred in an area of areaSize.
// Gives (0,0) on its top-left pixel and (1,1) on its bottom-right corner; none on the margins,
// outside the area, with no frame yet or with an empty area.
std::optional<QPointF> normalisedPosition(QPointF position, QSize videoSize, QSizeF areaSize);

// The click count of a press series: quick presses (under 400 ms apart) close together (under 6
// logical pixels) count up without bound; the receiving side decides what it accepts.
class ClickSeries {
public:
    static constexpr qint64 intervalMs = 400;
    static constexpr qreal distance = 6;

    // Records a press; gives its click count.
    int press(const QDateTime& at, QPointF position, int buttons);
    int clicks() const { return _clicks; }
    int buttons() const { return _buttons; }

private:
    QDateTime _lastDownAt = QDateTime::fromMSecsSinceEpoch(0);
    QPointF _lastDownPos;
    int _clicks = 1;
    int _buttons = 1;
};

// "right" if the secondary bit (2) is set, else "middle" for the middle bit (4), else "left".
const char* buttonName(int buttons);

} // namespace nevlor
