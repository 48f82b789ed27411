// The main window "Nevlor": one top-level window whose only content is the app's view. It stays
// hidden until the app has drawn its first frame; closing it ends the program.
#pragma once

#include <QWidget>

namespace nevlor {

class AppWindow : public QWidget {
    Q_OBJECT
public:
    // At (10, 10), 1280x720 logical pixels: Qt scales both by the screen's scale.
    static constexpr QPoint origin{10, 10};
    static constexpr QSize size{1280, 720};

    AppWindow();

    QWidget* View() const { return _view; }
    // Shows the window the first time it is called; later calls change nothing.
    void ShowAfterFirstFrame();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* _view;
    bool _shown = false;
};

} // namespace nevlor
