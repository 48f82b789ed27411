// The app's entry, called by the host program once its window, engine and channels exist. It
// creates the long-lived objects in a fixed order without waiting for anything asynchronous:
// the own number and key, the Session (and its connection), the Store, the SystemInfo (and its first
// status request), then NevlorApp in the host's view; the host is told after the first frame.
#include "app/app_entry.h"

#include "app/input/input.h"
#include "app/onboarding/system/system_info.h"
#include "app/session/media/clipboard_link.h"
#include "app/session/media/session_media.h"
#include "app/session/session.h"
#include "app/session/signal_link.h"
#include "app/ui/root/root.h"
#include "app/ui/store/store.h"
#include "app/ui/theme/nv.h"
#include "channel/method_channel.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace nevlor {
namespace {

// The toolkit's clipboard (the X11 CLIPBOARD selection, the Windows clipboard). Only plain text is read; a
// change to anything else (an image, files) is not reported.
class ToolkitClipboard final : public QObject, public SystemClipboard {
public:
    explicit ToolkitClipboard(QClipboard* clipboard)
        : _clipboard(clipboard)
    {
        connect(clipboard, &QClipboard::dataChanged, this, [this] {
            const QMimeData* data = _clipboard->mimeData();
            if (onCopied && data && data->hasText())
                onCopied(data->text());
        });
    }
    void setText(const QString& text) override { _clipboard->setText(text); }

private:
    QClipboard* _clipboard;
};

// The objects of the run. They live until the process ends and are never replaced; the view's
// content goes with the host's window.
struct App {
    std::unique_ptr<MethodChannel> input; // "nevlor/input": where the shared side injects the helper's input
    std::unique_ptr<ToolkitClipboard> clipboard;
    std::unique_ptr<Session> session;
    std::unique_ptr<Store> store;
    std::unique_ptr<SystemInfo> system;
};

App& app()
{
    // Never destroyed: the host's loop may still deliver queued work to them while it winds down.
    static App* instance = new App;
    return *instance;
}

} // namespace
} // namespace nevlor

extern "C" __attribute__((visibility("default"))) int nevlorAppStart(nevlor::AppEngine* engine, int, char**)
{
    using namespace nevlor;
    auto* qt = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!engine || !engine->messenger || !engine->view || !qt)
        return 1;
    App& a = app();
    if (a.session)
        return 1; // started once already
    // A malformed server address would only ever fail: it is refused before anything starts.
    if (const auto problem = signalUrlProblem(signalUrl())) {
        std::fprintf(stderr, "nevlor: NEVLOR_SIGNAL: %s; a server address looks like wss://host:port\n",
                     qPrintable(*problem));
        return 2;
    }

    // The toolkit is the host's; the app brings its theme (and font) before any widget exists.
    Nv::apply(*qt);

    a.input = std::make_unique<MethodChannel>(*engine->messenger, inputChannelName);
    Identity identity = loadIdentity();
    a.clipboard = std::make_unique<ToolkitClipboard>(QGuiApplication::clipboard());
    auto media = std::make_unique<RtcMediaSteps>(a.input.get());
    media->setClipboard(a.clipboard.get());
    a.session = std::make_unique<Session>(identity.number, std::move(media));
    a.session->key = std::move(identity.key);
    if (identity.keyReplaced)
        a.session->notice = SignalNotice::keyReplaced; // said once, in the footer, until the line moves on
    a.session->start();
    a.store = Store::home();
    a.system = std::make_unique<SystemInfo>(*engine->messenger);
    detach(a.system->refresh(), "status");

    QWidget* view = engine->view;
    auto* layout = qobject_cast<QVBoxLayout*>(view->layout());
    if (!layout) {
        delete view->layout();
        layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    auto* nevlorApp = new NevlorApp(*a.session, *a.store, *a.system, view);
    layout->addWidget(nevlorApp);
    view->window()->setWindowTitle(QStringLiteral("Nevlor"));

    // The first frame: drawn off screen once the loop runs (the host shows the window after it).
    QPointer<NevlorApp> drawn(nevlorApp);
    std::function<void()> firstFrame = engine->firstFrame;
    QTimer::singleShot(0, nevlorApp, [drawn, firstFrame] {
        if (!drawn)
            return;
        (void)drawn->grab();
        if (firstFrame)
            firstFrame();
    });
    return 0;
}
