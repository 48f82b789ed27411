#include "app_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

namespace nevlor {

AppWindow::AppWindow()
    : _view(new QWidget(this))
{
    setWindowTitle("Nevlor");
    _view->setObjectName("view");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_view);
    move(origin);
    resize(size);
}

void AppWindow::ShowAfterFirstFrame()
{
    if (_shown)
        return;
    _shown = true;
    show();
}

void AppWindow::closeEvent(QCloseEvent* event)
{
    // The main window's end is the program's end, whatever other windows the app has open.
    event->accept();
    QCoreApplication::quit();
}

} // namespace nevlor
