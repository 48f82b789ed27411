// The area of the remote view that shows the other screen: the latest frame, letterboxed
// (contain), centred, not mirrored, with fast filtering, under a crosshair cursor. It repaints
// only when a new frame arrives or its size changes.
#pragma once

#include <QImage>
#include <QWidget>

namespace nevlor {

class VideoArea : public QWidget {
    Q_OBJECT
public:
    explicit VideoArea(QWidget* parent = nullptr);

    // Shows `frame` from now on; a null image shows nothing.
    void present(QImage frame);
    QSize frameSize() const { return _frame.size(); }
    const QImage& frame() const { return _frame; }
    // Where the frame is drawn, in the area's own coordinates.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage _frame;
};

} // namespace nevlor
