// The area of the remote view that shows the other screen: the latest frame, letterboxed
// (contain), centred, not mirrored, with fast filtering, under a crosshair cursor. It repaints
// only when a new frame arrives or its size changes. Until a frame comes, it says that it waits.
#pragma once

#include <QImage>
#include <QWidget>

class QLabel;

namespace nevlor {

class VideoArea : public QWidget {
    Q_OBJECT
public:
    explicit VideoArea(QWidget* parent = nullptr);

    // Shows `frame` from now on; a null image shows the waiting text.
    void present(QImage frame);
    // The text shown while there is no frame.
    void setWaitingText(const QString& text);
    QSize frameSize() const { return _frame.size(); }
    const QImage& frame() const { return _frame; }
    // Where the frame is drawn, in the area's own coordinates.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage _frame;
    QLabel* _waiting;
};

} // namespace nevlor
