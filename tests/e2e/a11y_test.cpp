// What a screen reader reads of the running app: its accessible tree and the events it raises, read
// through the accessibility bus from outside the process, while a second app asks for access over
// a real nevlor-signal on loopback.
#include <gtest/gtest.h>

#include "road.h"
#include "tests/support/signal_server.h"

#include <algorithm>
#include <set>

namespace nevlor::e2e {
namespace {

constexpr char helperNumber[] = "111111111";
constexpr char sharedNumber[] = "222222222";

// The texts a test expects, in each language.
struct Texts {
    std::string language;
    std::string headline; // the end of the request dialog's title
    std::string warning;  // its first line
    std::string canSee;   // what the helper may do
    std::string canControl;
    std::string countdown; // the countdown at the start, and its words before the number
    std::string countdownWords;
    std::string timeLeft; // the countdown bar's name
    std::string decline;
};

const Texts english{"en",
                    " wants to access this computer",
                    "No bank or police officer ever asks for remote access",
                    "See everything on your screen",
                    "Use your mouse and keyboard",
                    "Declines on its own in 60 s",
                    "Declines on its own in ",
                    "Time left to answer",
                    "Decline"};
const Texts portuguese{"pt",
                       " quer acessar este computador",
                       "Ninguém do banco ou da polícia pede acesso remoto",
                       "Ver tudo o que está na sua tela",
                       "Usar o seu mouse e o seu teclado",
                       "Recusa sozinho em 60 s",
                       "Recusa sozinho em ",
                       "Tempo para responder",
                       "Recusar"};

void PrintTo(const Texts& texts, std::ostream* out) { *out << texts.language; }

// The texts announced through notifications, in order.
std::vector<std::string> Announced(const std::vector<A11yEvent>& events, size_t from = 0)
{
    std::vector<std::string> texts;
    for (size_t i = from; i < events.size(); ++i)
        if (events[i].source.role == "notification" && events[i].type == "object:state-changed:showing" &&
            events[i].detail1 == 1)
            texts.push_back(events[i].data);
    return texts;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class A11y : public ::testing::Test {
protected:
    // The helper (plain) and the shared side (with the accessibility bus) on the home screen.
    void Start(Side::Options helperOptions, Side::Options sharedOptions)
    {
        server = std::make_unique<test::SignalServer>();
        helperOptions.label = "helper";
        helperOptions.number = helperNumber;
        if (helperOptions.store.empty())
            helperOptions.store = WelcomedStore();
        sharedOptions.label = "shared";
        sharedOptions.number = sharedNumber;
        sharedOptions.a11y = true;
        if (sharedOptions.store.empty())
            sharedOptions.store = WelcomedStore();
        helper = std::make_unique<Side>(helperOptions, server->url());
        shared = std::make_unique<Side>(sharedOptions, server->url());
        ASSERT_TRUE(helper->X().Ok() && shared->X().Ok());
        ASSERT_TRUE(shared->HasReader()) << "no accessibility bus";
        if (helperOptions.a11y) {
            ASSERT_TRUE(helper->HasReader()) << "no accessibility bus";
        }
        ASSERT_TRUE(shared->Reader().WaitReady()) << shared->Reader().Output() << shared->App().Output();
        ASSERT_TRUE(helper->WaitFor("home", 30s)) << helper->App().Output();
        ASSERT_TRUE(shared->WaitFor("home", 30s)) << shared->App().Output();
        ASSERT_TRUE(helper->WaitFor("peer-id"));
    }

    void Ask()
    {
        helper->Type(sharedNumber);
        helper->Key("Return");
    }

    void TearDown() override
    {
        if (HasFailure()) {
            const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            if (helper)
                helper->SaveArtifacts(name);
            if (shared)
                shared->SaveArtifacts(name);
            std::fprintf(stderr, "a11y: screenshots and logs in %s\n", testing::ArtifactDir().c_str());
        }
        helper.reset();
        shared.reset();
        server.reset();
    }

    std::unique_ptr<test::SignalServer> server;
    std::unique_ptr<Side> helper;
    std::unique_ptr<Side> shared;
};

class A11yInLanguage : public A11y, public ::testing::WithParamInterface<Texts> {};

// The request is an alert named by its headline, whose description says the warning, what the
// helper may do and the countdown; the focus lands on Decline inside it, after it appeared.
TEST_P(A11yInLanguage, TheRequestIsReadOutAsAnAlert)
{
    const Texts& t = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start({}, {.language = t.language}));
    A11yReader& reader = shared->Reader();
    const size_t before = reader.Mark();
    Ask();
    auto alert = reader.WaitForObject([](const A11yObject& o) { return o.role == "alert"; });
    ASSERT_TRUE(alert) << reader.Tree().value_or(A11yObject{}).Dump();
    EXPECT_TRUE(Contains(alert->name, t.headline)) << alert->name; // who: the host's name, else the number
    EXPECT_TRUE(alert->Has("modal"));
    for (const std::string& part : {t.warning, t.canSee, t.canControl, t.countdown})
        EXPECT_TRUE(Contains(alert->description, part)) << alert->description;

    const A11yObject* bar = alert->Find([](const A11yObject& o) { return o.role == "progress bar"; });
    ASSERT_TRUE(bar) << alert->Dump();
    EXPECT_EQ(bar->name, t.timeLeft);
    EXPECT_TRUE(bar->Has("read only"));
    EXPECT_TRUE(bar->actions.empty()) << bar->actions.front();

    ASSERT_NO_FATAL_FAILURE(shared->FocusRequest());
    auto focus = reader.WaitForFocus(t.decline, "push button");
    ASSERT_TRUE(focus) << reader.Focus().value_or(A11yObject{}).Dump();
    // The alert came before the button took the focus: a reader speaks the alert, then the button.
    const auto events = reader.Events();
    std::optional<size_t> shown, focused;
    for (size_t i = before; i < events.size(); ++i) {
        if (!shown && events[i].source.role == "alert" && events[i].type == "object:state-changed:showing")
            shown = i;
        if (!focused && events[i].type == "object:state-changed:focused" && events[i].detail1 == 1 &&
            events[i].source.name == t.decline)
            focused = i;
    }
    ASSERT_TRUE(shown && focused);
    EXPECT_LT(*shown, *focused);
}

INSTANTIATE_TEST_SUITE_P(Languages, A11yInLanguage, ::testing::Values(english, portuguese),
                         [](const auto& info) { return info.param.language; });

// The countdown is announced at 30, 10 and 5 seconds, and at no other second.
TEST_F(A11y, TheCountdownIsAnnouncedAtFewMoments)
{
    // The shared side's clock runs six times faster: the minute passes in ten seconds.
    ASSERT_NO_FATAL_FAILURE(Start({}, {.timeSpeed = 6}));
    A11yReader& reader = shared->Reader();
    const size_t before = reader.Mark();
    Ask();
    ASSERT_TRUE(shared->WaitFor("request-countdown"));
    ASSERT_TRUE(shared->WaitForText("status", "The request was declined.", 60s));
    const auto events = reader.Events();
    std::vector<std::string> countdowns;
    for (const std::string& text : Announced(events, before))
        if (Contains(text, english.countdownWords))
            countdowns.push_back(text);
    EXPECT_EQ(countdowns, (std::vector<std::string>{"Declines on its own in 30 s", "Declines on its own in 10 s",
                                                    "Declines on its own in 5 s"}));
    // Nothing else says the seconds as they pass: no other countdown text in any spoken change
    // than these and the minute the dialog's description says when it appears.
    countdowns.push_back(english.countdown);
    std::set<std::string> spoken;
    for (size_t i = before; i < events.size(); ++i)
        if (IsSpokenChange(events[i]) && Contains(events[i].data, english.countdownWords))
            spoken.insert(events[i].data);
    for (const std::string& text : spoken)
        EXPECT_TRUE(std::find(countdowns.begin(), countdowns.end(), text) != countdowns.end()) << text;
}

} // namespace
} // namespace nevlor::e2e
