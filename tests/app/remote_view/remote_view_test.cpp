#include "app/session/session.h"
#include "app/ui/remote_view/remote_view.h"
#include "app/ui/remote_view/video_area.h"
#include "screen_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <set>

using namespace nevlor;
using namespace std::chrono_literals;

namespace {

// Media steps that only record what the view sends.
class RecordingMedia : public MediaSteps {
public:
    explicit RecordingMedia(std::vector<Json>& sent)
        : _sent(sent)
    {}
    void sendInput(Session&, const Json& message) override { _sent.push_back(message); }
    void chooseMonitor(Session&, const QString& id) override { _sent.push_back(Json{{"monitor", id.toStdString()}}); }

private:
    std::vector<Json>& _sent;
};

// X11 keycodes of a few physical keys.
constexpr quint32 keycodeA = 38, keycodeTab = 23, keycodeEscape = 9, keycodeLeft = 113, keycodeControlL = 37,
                  keycodeSuperL = 133, keycodeAltL = 64, keycodeShiftL = 50, keycodeShiftR = 62;

} // namespace

class RemoteViewTest : public ScreenTest {
protected:
    RemoteViewTest()
        : session("111111111", std::make_unique<RecordingMedia>(sent))
    {
        session.viewing = true;
        session.peerId = "123456789";
        view = new RemoteView(session, &window);
        window.resize(1000, 1000);
        view->resize(1000, 1000);
        window.show();
        settle();
    }
    ~RemoteViewTest() override { delete view; } // before the session it reads

    VideoArea* area() { return view->videoArea(); }
    QPushButton* end() { return view->findChild<QPushButton*>("remote-end"); }
    QString hint() { return view->findChild<QLabel*>("keys-hint")->text(); }
    void key(QEvent::Type type, quint32 keycode, bool repeat = false, QWidget* to = nullptr)
    {
        QKeyEvent event(type, 0, Qt::NoModifier, keycode, 0, 0, QString(), repeat);
        QApplication::sendEvent(to ? to : area(), &event);
    }
    // Where the keyboard is now: the focused widget's name.
    QString focused()
    {
        QWidget* f = QApplication::focusWidget();
        return f ? f->objectName() : QString();
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, area()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(area(), &event);
    }

    std::vector<Json> sent;
    Session session;
    RemoteView* view;
};

// The other computer's monitors, one button each and one for all, once it lists more than one; a button
// asks for its monitor and tells the view's owner to remember it; the remembered one is asked for once, when
// the first list of the access holds it (one plugged in later is not switched to unasked).
TEST_F(RemoteViewTest, MonitorButtonsAskForTheirMonitorAndTheRememberedOneIsAskedForOnce)
{
    delete view;
    std::vector<QString> remembered;
    view = new RemoteView(
        session, &window, [] { return QStringLiteral("B"); }, [&](const QString& id) { remembered.push_back(id); });
    view->resize(1000, 1000);
    view->show();
    settle();
    const auto button = [&](const char* id) {
        return view->findChild<QPushButton*>(QStringLiteral("remote-monitor-") + QLatin1String(id));
    };
    EXPECT_FALSE(button("all") && button("all")->isVisibleTo(view)) << "nothing listed: nothing to choose";

    const std::vector<Monitor> two{{"A", 0, 0, 640, 360, true}, {"B", 640, 0, 320, 360, false}};
    session.monitorsChanged(two, "A");
    ASSERT_TRUE(button("A") && button("B") && button("all"));
    EXPECT_TRUE(button("B")->isVisibleTo(view));
    EXPECT_TRUE(button("A")->isChecked());
    EXPECT_EQ(button("B")->accessibleName(), "Show monitor B");
    EXPECT_EQ(button("all")->accessibleName(), "Show all monitors");
    EXPECT_EQ(button("B")->focusPolicy(), Qt::TabFocus) << "reached by Tab, as End is";
    // From End (where the keyboard is given back), Tab goes through the monitors, then to the picture.
    end()->setFocus();
    for (const char* next : {"remote-monitor-A", "remote-monitor-B", "remote-monitor-all", "remote-video"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        EXPECT_EQ(focused(), next);
    }
    // Listed now, and the first list of this access that holds it: asked for once.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Json{{"monitor", "B"}}));
    session.monitorsChanged(two, "B");
    EXPECT_TRUE(button("B")->isChecked());
    session.monitorsChanged(two, "A");
    EXPECT_EQ(sent.size(), 1u) << "never asked again: the helper chose otherwise since";

    button("all")->click();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (Json{{"monitor", "all"}}));
    EXPECT_EQ(remembered, std::vector<QString>{"all"});

    session.monitorsChanged({two[0]}, "A");
    EXPECT_FALSE(button("all")->isVisibleTo(view)) << "one monitor: nothing to choose";
}

TEST_F(RemoteViewTest, NormalisesAgainstTheLetterboxedPicture)
{
    area()->setFixedSize(1000, 1000);
    area()->present(QImage(1920, 1080, QImage::Format_RGB32));
    mouse(QEvent::MouseButtonPress, {500, 500}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {500, 100}, Qt::LeftButton, Qt::NoButton); // on the margin: no "up"
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dump(), R"({"t":"down","x":0.5,"y":0.5,"b":"left","n":1})");
}

TEST_F(RemoteViewTest, PointerMessagesCountClicksAndNameButtons)
{
    area()->present(QImage(100, 100, QImage::Format_RGB32));
    const QPointF at(area()->width() / 2.0, area()->height() / 2.0);
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    clock.advance(300ms);
    mouse(QEvent::MouseButtonPress, at + QPointF(3, 4), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    clock.advance(500ms);
    mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, at + QPointF(1, 1), Qt::NoButton, Qt::NoButton);

    std::vector<std::string> summary;
    for (const auto& m : sent) {
        std::string s = m["t"].get<std::string>();
        if (m.contains("b"))
            s += " " + m["b"].get<std::string>() + " " + std::to_string(m["n"].get<int>());
        summary.push_back(s);
    }
    const std::vector<std::string> expected = {"down left 1",  "up left 1",  "down left 2", "up left 2",
                                               "down right 1", "up right 1", "move"};
    EXPECT_EQ(summary, expected);
}

TEST_F(RemoteViewTest, WheelSendsLogicalPixelsDownwardPositive)
{
    area()->present(QImage(100, 100, QImage::Format_RGB32));
    const QPointF at(area()->width() / 2.0, area()->height() / 2.0);
    QWheelEvent notchTowardsUser(at, area()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                 Qt::NoScrollPhase, false);
    QApplication::sendEvent(area(), &notchTowardsUser);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["t"], "wheel");
    EXPECT_DOUBLE_EQ(sent[0]["dy"].get<double>(), 50.0);
    EXPECT_DOUBLE_EQ(sent[0]["dx"].get<double>(), 0.0);
}

TEST_F(RemoteViewTest, KeysBecomeUsagesRepeatsAreDroppedAndEveryKeyIsConsumed)
{
    struct Case {
        quint32 keycode;
        int usage;
    };
    const Case cases[] = {
        {keycodeA, 4}, {keycodeTab, 43}, {keycodeEscape, 41}, {keycodeLeft, 80}, {keycodeControlL, 224}};
    for (const auto& c : cases) {
        sent.clear();
        key(QEvent::KeyPress, c.keycode);
        key(QEvent::KeyPress, c.keycode, true);
        key(QEvent::KeyRelease, c.keycode, true);
        key(QEvent::KeyRelease, c.keycode);
        ASSERT_EQ(sent.size(), 2u) << c.keycode;
        EXPECT_EQ(sent[0], (Json{{"t", "key"}, {"hid", c.usage}, {"down", true}}));
        EXPECT_EQ(sent[1], (Json{{"t", "key"}, {"hid", c.usage}, {"down", false}}));
    }
    // Tab never moves the focus away from the picture.
    area()->setFocus();
    QTest::keyClick(area(), Qt::Key_Tab);
    EXPECT_TRUE(area()->hasFocus());
}

TEST_F(RemoteViewTest, MacPeerSwapsControlAndCommand)
{
    session.peerMac = true;
    key(QEvent::KeyPress, keycodeControlL);
    key(QEvent::KeyPress, keycodeSuperL);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["hid"], 227);
    EXPECT_EQ(sent[1]["hid"], 224);
}

TEST_F(RemoteViewTest, BeforeTheFirstFrameOnlyKeysAreSent)
{
    mouse(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {20, 20}, Qt::NoButton, Qt::LeftButton);
    key(QEvent::KeyPress, keycodeA);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["t"], "key");

    area()->present(QImage(1, 1, QImage::Format_RGB32));
    area()->setFixedSize(0, 0);
    settle();
    mouse(QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(RemoteViewTest, TopBarFollowsTheSession)
{
    auto title = [&] { return view->findChild<QWidget*>("remote-title")->accessibleName(); };
    EXPECT_EQ(title(), "You are on 123 456 789");
    EXPECT_EQ(view->findChild<QWidget*>("sas"), nullptr);
    session.peerName = QString(10000, QChar('x'));
    session.sas = "042917";
    session.statsLine = "H264 1280x720 30 fps";
    Q_EMIT session.changed();
    EXPECT_TRUE(title().startsWith("You are on xxx"));
    ASSERT_NE(view->findChild<QWidget*>("sas"), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>("stats")->accessibleName(), "H264 1280x720 30 fps");
    speak("pt");
    EXPECT_TRUE(title().startsWith(QStringLiteral("Você está em ")));
}

TEST_F(RemoteViewTest, UntilTheFirstFrameTheViewSaysThatItWaits)
{
    auto* waiting = area()->findChild<QLabel*>("remote-waiting");
    ASSERT_TRUE(waiting);
    window.show();
    settle();
    EXPECT_TRUE(waiting->isVisibleTo(&window));
    EXPECT_EQ(waiting->text(), "Waiting for the picture of the other screen…");
    speak("pt");
    settle();
    EXPECT_EQ(waiting->text(), "Aguardando a imagem da outra tela…");
    area()->present(QImage(100, 100, QImage::Format_RGB32));
    EXPECT_FALSE(waiting->isVisibleTo(&window));
}

TEST_F(RemoteViewTest, ControlAltShiftGiveTheKeyboardBackAndTabReachesEnd)
{
    window.activateWindow();
    area()->setFocus();
    settle();
    ASSERT_EQ(focused(), "remote-video");
    EXPECT_EQ(hint(), "Keys go to the other computer. Ctrl+Alt+Shift together give them back here.");

    // In any order, left or right: the first two go over and are released there; the third is not sent.
    struct Case {
        quint32 first, second, third;
    };
    for (const Case c :
         {Case{keycodeControlL, keycodeAltL, keycodeShiftL}, Case{keycodeShiftR, keycodeControlL, keycodeAltL}}) {
        area()->setFocus();
        settle();
        sent.clear();
        key(QEvent::KeyPress, c.first);
        key(QEvent::KeyPress, c.second);
        key(QEvent::KeyPress, c.third);
        settle();
        EXPECT_EQ(focused(), "remote-end");
        std::vector<std::pair<int, bool>> keys;
        for (const auto& m : sent)
            keys.emplace_back(m["hid"].get<int>(), m["down"].get<bool>());
        ASSERT_EQ(keys.size(), 4u) << Json(sent).dump();
        EXPECT_TRUE(keys[0].second && keys[1].second && !keys[2].second && !keys[3].second);
        std::set<int> pressed{keys[0].first, keys[1].first}, released{keys[2].first, keys[3].first};
        EXPECT_EQ(pressed, released);
        // Their releases reach End and go nowhere.
        sent.clear();
        for (quint32 k : {c.first, c.second, c.third})
            key(QEvent::KeyRelease, k, false, end());
        EXPECT_TRUE(sent.empty());
    }
    settle();
    EXPECT_EQ(hint(), "Click the picture, or reach it with Tab, to type on the other computer.");
    EXPECT_EQ(end()->accessibleDescription(), hint());

    // A change of the session leaves the keyboard where the helper put it.
    session.statsLine = "H264 1280x720 30 fps";
    Q_EMIT session.changed();
    EXPECT_EQ(focused(), "remote-end");

    // Tab hands the keyboard to the picture again, and from End the helper can end.
    QTest::keyClick(end(), Qt::Key_Tab);
    settle();
    EXPECT_EQ(focused(), "remote-video");
    EXPECT_EQ(hint(), "Keys go to the other computer. Ctrl+Alt+Shift together give them back here.");
    speak("pt");
    settle();
    EXPECT_EQ(hint(),
              QStringLiteral("As teclas vão para o outro computador. Ctrl+Alt+Shift juntos devolvem o teclado aqui."));
    key(QEvent::KeyPress, keycodeControlL);
    key(QEvent::KeyPress, keycodeShiftL);
    key(QEvent::KeyPress, keycodeAltL);
    ASSERT_EQ(focused(), "remote-end");
    QTest::keyClick(end(), Qt::Key_Space);
    EXPECT_FALSE(session.viewing);
}

TEST_F(RemoteViewTest, LeavingThePictureReleasesWhatIsHeld)
{
    window.activateWindow();
    area()->setFocus();
    key(QEvent::KeyPress, keycodeA);
    key(QEvent::KeyPress, keycodeControlL);
    sent.clear();
    end()->setFocus(); // the window lost the keyboard, or the helper clicked elsewhere
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0]["down"].get<bool>());
    EXPECT_FALSE(sent[1]["down"].get<bool>());
    sent.clear();
    key(QEvent::KeyRelease, keycodeA); // already released there
    EXPECT_TRUE(sent.empty());
}
