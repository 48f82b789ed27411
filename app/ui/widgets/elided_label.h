// A one-line label that cuts its text with an ellipsis at the end when it does not fit, and
// never asks for more width than it is given. A cut text shows whole in a tooltip.
#pragma once

#include <QWidget>

namespace nevlor {

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return _text; }
    void setAlignment(Qt::Alignment alignment);
    // The text colour; by default the palette's. Set it explicitly on coloured panels: the app's
    // style sheet does not pass a parent's palette down.
    void setColor(const QColor& color);
    // What is drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    Qt::Alignment _alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QColor _color;
};

} // namespace nevlor
