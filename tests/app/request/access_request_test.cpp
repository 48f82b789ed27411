#include "app/ui/request/access_request.h"
#include "screen_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace nevlor;
using namespace std::chrono_literals;

namespace {

struct Answers {
    int accept = 0, decline = 0, permissions = 0, report = 0;
    AccessRequest::Actions actions()
    {
        return {[this] { ++accept; }, [this] { ++decline; }, [this] { ++permissions; }, [this] { ++report; }};
    }
};

QString labelText(QWidget* root, const char* key)
{
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(key));
    return label ? label->text() : QString();
}

} // namespace

class AccessRequestTest : public ScreenTest {};

TEST_F(AccessRequestTest, CountsDownAndDeclinesExactlyOnceAtTheSixtiethTick)
{
    Answers answers;
    auto* dialog = new AccessRequest("123456789", std::nullopt, true, answers.actions(), &window);
    EXPECT_EQ(labelText(dialog, "request-countdown"), "Declines on its own in 60 s");
    clock.advance(1s);
    EXPECT_EQ(labelText(dialog, "request-countdown"), "Declines on its own in 59 s");
    clock.advance(58s);
    settle();
    EXPECT_EQ(dialog->left(), 1);
    EXPECT_EQ(answers.decline, 0);
    clock.advance(1s);
    settle();
    EXPECT_EQ(answers.decline, 1);
    clock.advance(120s);
    settle();
    EXPECT_EQ(answers.decline, 1);
    EXPECT_EQ(answers.accept + answers.permissions + answers.report, 0);
}

TEST_F(AccessRequestTest, RemovedDialogNeverDeclines)
{
    Answers answers;
    auto* dialog = new AccessRequest("123456789", std::nullopt, true, answers.actions(), &window);
    clock.advance(30s);
    delete dialog;
    clock.advance(60s);
    settle();
    EXPECT_EQ(answers.decline, 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(AccessRequestTest, DeclineTakesTheFocusAndTheActivateKeysDecline)
{
    for (int key : {Qt::Key_Return, Qt::Key_Space}) {
        Answers answers;
        auto* dialog = new AccessRequest("123456789", std::nullopt, true, answers.actions(), &window);
        window.show();
        dialog->show();
        settle();
        ASSERT_TRUE(dialog->declineButton()->hasFocus());
        QTest::keyClick(dialog->declineButton(), Qt::Key(key));
        settle();
        EXPECT_EQ(answers.decline, 1) << key;
        EXPECT_EQ(answers.accept, 0) << key;
        delete dialog;
    }
}

TEST_F(AccessRequestTest, TextsWithAndWithoutAName)
{
    Answers answers;
    auto* anonymous = new AccessRequest("123456789", std::nullopt, true, answers.actions(), &window);
    EXPECT_EQ(labelText(anonymous, "request-headline"), "123 456 789 wants to access this computer");
    EXPECT_EQ(anonymous->findChild<QLabel*>("request-name-note"), nullptr);
    EXPECT_EQ(anonymous->mainButton()->text(), "Accept");

    auto* named = new AccessRequest("123456789", QString("Ana-PC"), true, answers.actions(), &window);
    EXPECT_EQ(labelText(named, "request-headline"), "Ana-PC wants to access this computer");
    EXPECT_EQ(labelText(named, "request-name-note"), "Name given by the other computer, not verified");
    EXPECT_TRUE(named->findChildren<QLabel*>().size() > 0);
    bool numberShown = false;
    for (auto* label : named->findChildren<QLabel*>())
        numberShown |= label->text() == "Number 123 456 789";
    EXPECT_TRUE(numberShown);
    EXPECT_EQ(named->reportButton()->toolTip(), "Stops the access and blocks this number on this computer");

    speak("pt");
    EXPECT_EQ(labelText(named, "request-headline"), "Ana-PC quer acessar este computador");
    EXPECT_EQ(named->declineButton()->text(), "Recusar");
    EXPECT_EQ(labelText(named, "request-countdown"), "Recusa sozinho em 60 s");
}

TEST_F(AccessRequestTest, WithoutScreenSharingPermissionsReplaceAccept)
{
    Answers answers;
    auto* dialog = new AccessRequest("123456789", std::nullopt, false, answers.actions(), &window);
    EXPECT_EQ(dialog->mainButton()->text(), "Permissions");
    EXPECT_EQ(labelText(dialog, "request-cannot-share"), "The other person can't see your screen yet.");
    EXPECT_EQ(dialog->findChild<QPushButton*>("request-accept"), nullptr);
    dialog->mainButton()->click();
    dialog->reportButton()->click();
    settle();
    EXPECT_EQ(answers.permissions, 1);
    EXPECT_EQ(answers.report, 1);
    EXPECT_EQ(answers.accept, 0);
}

TEST_F(AccessRequestTest, CoversTheWindowAndSurvivesAHugeName)
{
    Answers answers;
    auto* dialog = new AccessRequest("123456789", QString(10000, QChar('W')), true, answers.actions(), &window);
    window.show();
    settle();
    EXPECT_EQ(dialog->geometry(), window.rect());
    window.resize(640, 360);
    settle();
    EXPECT_EQ(dialog->geometry(), window.rect());
    EXPECT_LE(dialog->findChild<QWidget*>("request-card")->width(), 520);
}

TEST_F(AccessRequestTest, EscapeDeclinesTabStaysOnTheButtonsAndTheBarrierTakesNoClick)
{
    Answers answers;
    auto* dialog = new AccessRequest("123456789", std::nullopt, true, answers.actions(), &window);
    window.resize(800, 600);
    window.show();
    settle();
    ASSERT_TRUE(dialog->declineButton()->hasFocus());
    // Round the three buttons and back to Decline: nothing behind the dialog takes the keyboard.
    for (QPushButton* next : {dialog->mainButton(), dialog->reportButton(), dialog->declineButton()}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    EXPECT_EQ(answers.decline, 0);
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(answers.decline, 1);
    EXPECT_EQ(answers.accept + answers.permissions + answers.report, 0);
}
