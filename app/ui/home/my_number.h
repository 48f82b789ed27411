// The own-number card of the home screen: this computer's number, what to do with it, and the
// copy button with its two-second "Copied" state. When this computer is not set up to receive
// access, the card says so and offers the "Fix it" link.
#pragma once

#include "app/session/clock.h"
#include "app/ui/home/home_side.h"

#include <QLabel>

#include <memory>

namespace nevlor {

// The number in large bold digits: 58 px, scaled down (never up) to fit the width; selectable.
class NumberLabel : public QLabel {
    Q_OBJECT
public:
    explicit NumberLabel(QWidget* parent = nullptr);
    void setNumber(const QString& grouped);
    int shownPixelSize() const { return font().pixelSize(); }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _fit();
};

class MyNumber : public HomeSide {
    Q_OBJECT
public:
    // `onSetup`: given only while this computer is not set up to receive access.
    MyNumber(QString myId, std::function<void()> onSetup, QWidget* parent = nullptr);
    ~MyNumber() override;

    void setOnSetup(std::function<void()> onSetup);
    // The number changes when the server bound the old one to another computer's key.
    void setMyId(const QString& myId);
    void refresh();
    bool copiedState() const { return _copiedTimer != nullptr; }

    // Puts the grouped number on the clipboard and shows "Copied" for two seconds.
    void _copy();

private:
    MyNumber(QString myId, NumberLabel* number, QPushButton* copy, QWidget* parent);

    QString _myId;
    std::function<void()> _onSetup;
    NumberLabel* _number;
    QPushButton* _copyButton;
    std::unique_ptr<Timer> _copiedTimer;
};

} // namespace nevlor
