// Renders the request dialog, the notice bar and the remote view in both languages to PNG files,
// for a person to look at: nevlor-shots-sharing OUTPUT_FOLDER
#include "app/l10n/localization_scope.h"
#include "app/session/session.h"
#include "app/ui/remote_view/remote_view.h"
#include "app/ui/remote_view/video_area.h"
#include "app/ui/request/access_request.h"
#include "app/ui/strip/sharing_strip.h"

#include "app/ui/theme/nv.h"
#include <QPushButton>

#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>

using namespace nevlor;

namespace {

void save(QWidget& window, const QString& folder, const QString& name)
{
    window.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    window.hide();
}

// A stand-in for the other computer's screen: a desktop-like gradient with a few windows.
QImage fakeDesktop(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x2b, 0x5a, 0x84));
    sky.setColorAt(1, QColor(0x8a, 0xb6, 0xd6));
    p.fillRect(image.rect(), sky);
    p.fillRect(QRect(120, 90, 900, 560), Qt::white);
    p.fillRect(QRect(120, 90, 900, 36), QColor(0xdd, 0xe3, 0xea));
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 22));
    p.drawText(QRect(150, 150, 840, 400), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("Quarterly report\n\nThe numbers went up. The other computer's screen appears here."));
    p.fillRect(QRect(0, size.height() - 48, size.width(), 48), QColor(0x20, 0x20, 0x28));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Nv::apply(app);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(folder);

    for (const char* language : {"en", "pt"}) {
        const QString suffix = QLatin1Char('-') + QString::fromLatin1(language);
        QWidget window;
        LocalizationScope scope(QStringList{QString::fromLatin1(language)});
        scope.install(&window);
        scope.follow(QString::fromLatin1(language));

        window.resize(1280, 720);
        auto* named = new AccessRequest(QStringLiteral("123456789"), QStringLiteral("Ana-Notebook"), true, {}, &window);
        save(window, folder, QStringLiteral("request-named") + suffix);
        delete named;
        auto* anonymous = new AccessRequest(QStringLiteral("987654321"), std::nullopt, false, {}, &window);
        window.resize(800, 600);
        save(window, folder, QStringLiteral("request-cannot-share-800x600") + suffix);
        delete anonymous;

        QWidget bar;
        scope.install(&bar);
        bar.resize(640, 84);
        auto* strip = new SharingStrip(
            QStringLiteral("Ana-Notebook"), QStringLiteral("123456789"), QStringLiteral("042917"), [] {}, [] {}, &bar);
        strip->offerClipboard(true, [](bool) {});
        strip->resize(640, 84);
        save(bar, folder, QStringLiteral("strip") + suffix);
        strip->clipboardButton()->setChecked(false);
        save(bar, folder, QStringLiteral("strip-clipboard-off") + suffix);
        delete strip;
        strip = new SharingStrip(
            QStringLiteral("123 456 789"), QStringLiteral("123456789"), std::nullopt, [] {}, [] {}, &bar);
        strip->resize(640, 84);
        save(bar, folder, QStringLiteral("strip-no-code") + suffix);
        delete strip;
        // A computer with several monitors: the title line says which one the helper sees.
        strip = new SharingStrip(
            QStringLiteral("Ana-Notebook"), QStringLiteral("123456789"), QStringLiteral("042917"), [] {}, [] {}, &bar);
        strip->offerClipboard(true, [](bool) {});
        strip->showWatched(QStringLiteral("HDMI-1"));
        strip->resize(640, 84);
        save(bar, folder, QStringLiteral("strip-monitor") + suffix);
        strip->showWatched(QString::fromLatin1(allMonitors));
        save(bar, folder, QStringLiteral("strip-all-monitors") + suffix);

        QWidget viewer;
        scope.install(&viewer);
        viewer.resize(1280, 720);
        Session session(QStringLiteral("111111111"));
        session.viewing = true;
        session.peerId = QStringLiteral("123456789");
        session.peerName = QStringLiteral("Ana-Notebook");
        session.sas = QStringLiteral("042917");
        session.statsLine = QStringLiteral(
            "2400 kbit/s · 30 fps · 1920x1080 · H264 · RTT 3 ms · buffer 4 ms · decod. 2.1 ms · ~8 ms · direto (host/host)");
        auto* view = new RemoteView(session, &viewer);
        view->resize(1280, 720);
        view->videoArea()->present(fakeDesktop(QSize(1920, 1080)));
        save(viewer, folder, QStringLiteral("remote-view") + suffix);
        delete view;
        // The other computer lists two monitors: one button each and one for all, the shown one checked.
        session.monitors = {{QStringLiteral("DP-1"), 0, 0, 1920, 1080, true},
                            {QStringLiteral("HDMI-1"), 1920, 0, 1280, 1024, false}};
        session.monitorShown = QStringLiteral("HDMI-1");
        view = new RemoteView(session, &viewer);
        view->resize(1280, 720);
        view->videoArea()->present(fakeDesktop(QSize(1280, 1024)));
        save(viewer, folder, QStringLiteral("remote-view-monitors") + suffix);
        delete view;
        session.monitors.clear();
    }
    return 0;
}
