// Linked only into the end-to-end copy of the host program: what a user can read on screen, for
// the tests to look at. Every 100 ms it writes the visible widgets (object name, class, text,
// accessible name, screen rectangle, enabled, focus) as one JSON object per line to the file that
// NEVLOR_E2E_INSPECT names, replacing it whole when it changed. It reads and changes nothing of the app.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

QString TextOf(const QWidget* widget)
{
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    return {};
}

void WriteSnapshot(const QString& path)
{
    QByteArray lines;
    const QWidget* focus = QApplication::focusWidget();
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!widget->isVisible())
            continue;
        const qreal scale = widget->devicePixelRatioF();
        const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
        QJsonObject item{
            {"name", widget->objectName()},
            {"class", QString::fromLatin1(widget->metaObject()->className())},
            {"text", TextOf(widget)},
            {"accessible", widget->accessibleName()},
            {"rect", QJsonArray{qRound(origin.x() * scale), qRound(origin.y() * scale), qRound(widget->width() * scale),
                                qRound(widget->height() * scale)}},
            {"enabled", widget->isEnabled()},
            {"focus", widget == focus},
            {"window", widget->isWindow()},
        };
        lines += QJsonDocument(item).toJson(QJsonDocument::Compact) + '\n';
    }
    static QByteArray last;
    if (lines == last)
        return; // unchanged: nothing to write
    last = lines;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(lines);
        file.commit();
    }
}

void StartInspector()
{
    const QString path = qEnvironmentVariable("NEVLOR_E2E_INSPECT");
    if (path.isEmpty())
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [path] { WriteSnapshot(path); });
    timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartInspector)
