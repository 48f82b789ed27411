// A Wayland client of the tests: a full-screen white window with a magenta rectangle at the place
// given (x y width height, screen pixels), which prints what it receives on standard output:
//   ready                  once shown
//   click N X Y            the N-th press of the left button, at (X, Y) of the screen
//   key C                  each key press, C its character (or "<name>" for keys without one)
// Full screen on the only monitor, so that its own coordinates are the screen's.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

void Say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Probe : public QWidget {
public:
    explicit Probe(QRect target)
        : _target(target)
    {
        setWindowTitle("probe");
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.fillRect(_target, QColor(255, 0, 255));
        if (!_ready && isFullScreen() && windowHandle() && windowHandle()->isExposed()) {
            _ready = true;
            // Drawn once more before it counts as shown: the first frame may still be in flight.
            QTimer::singleShot(0, this, [this] {
                update();
                Say("ready");
            });
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            Say(QStringLiteral("click %1 %2 %3")
                    .arg(++_clicks)
                    .arg(int(event->position().x()))
                    .arg(int(event->position().y())));
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const QString text = event->text();
        Say(QStringLiteral("key %1").arg(
            text.isEmpty() || !text.at(0).isPrint() ? QStringLiteral("<%1>").arg(event->key()) : text));
    }

private:
    QRect _target;
    bool _ready = false;
    int _clicks = 0;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: wayland_probe X Y WIDTH HEIGHT\n");
        return 2;
    }
    Probe probe(QRect(atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4])));
    probe.showFullScreen();
    return app.exec();
}
