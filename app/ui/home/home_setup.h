// The home screen's band while this computer is not set up to receive access.
#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QPushButton;

namespace nevlor {

// The band across the page while this computer is not set up: a warning, the text, "Set up".
class HomeSetup : public QFrame {
    Q_OBJECT
public:
    explicit HomeSetup(std::function<void()> onSetup, QWidget* parent = nullptr);
    void refresh();

private:
    std::function<void()> _onSetup;
    QLabel* _text;
    QPushButton* _button;
};

} // namespace nevlor
