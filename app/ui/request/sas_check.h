// The one line that shows the six-digit comparison code and asks the person to compare it with
// the other screen: "Code 042 917" in bold digits of equal width, then the request in a lighter
// small style. On a narrow line the request is cut first; the code stays visible.
#pragma once

#include <QWidget>

namespace nevlor {

class SasCheck : public QWidget {
    Q_OBJECT
public:
    // `code` is the six digits; `light` chooses light type for a dark background.
    explicit SasCheck(QString code, bool light = true, QWidget* parent = nullptr);

    // The two runs as one text, for assistive technology and tests.
    QString text() const;
    // The two runs as drawn at the current width.
    QString shownCode() const;
    QString shownRequest() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _retranslate();
    QFont _codeFont() const;
    QFont _requestFont() const;

    QString _code;
    bool _light;
    QString _codeRun;
    QString _requestRun;
};

} // namespace nevlor
