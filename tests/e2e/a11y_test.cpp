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
const std::string fieldName = "The other computer's number";
const std::string invalidNumber = "Check the number: it has 9 digits and can't be this computer's own.";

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
            ASSERT_TRUE(helper->Reader().WaitReady()) << helper->Reader().Output();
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

    void KeyboardRoad(bool helperEnds);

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

// A status shown in the footer is announced as it happens, once, and an invalid number marks the
// field with the reason.
TEST_F(A11y, AStatusChangeIsAnnouncedOnceAndTiedToTheField)
{
    ASSERT_NO_FATAL_FAILURE(Start({}, {}));
    A11yReader& reader = shared->Reader();
    ASSERT_TRUE(reader.WaitForFocus(fieldName, "text")) << reader.Focus().value_or(A11yObject{}).Dump();
    const size_t before = reader.Mark();
    shared->Type("12");
    shared->Key("Return");
    ASSERT_TRUE(reader.WaitForEvent(
        [](const A11yEvent& e) { return e.source.role == "notification" && e.data == invalidNumber; }, before));
    auto field = reader.WaitForObject([](const A11yObject& o) { return o.role == "text" && o.name == fieldName; });
    ASSERT_TRUE(field);
    EXPECT_EQ(field->description, invalidNumber);
    auto status = reader.WaitForObject([](const A11yObject& o) { return o.role == "status bar"; });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->name, invalidNumber);
    const auto announced = Announced(reader.Events(), before);
    EXPECT_EQ(std::count(announced.begin(), announced.end(), invalidNumber), 1);
}

// Withdrawing gives the keyboard back to Connect, and Tab from Connect does not reach the blocked
// list's Unblock before the lists above it.
TEST_F(A11y, WithdrawGivesTheKeyboardBackToConnect)
{
    ASSERT_NO_FATAL_FAILURE(Start({}, {.store = WelcomedStore("555666777")}));
    A11yReader& reader = shared->Reader();
    ASSERT_TRUE(reader.WaitForFocus(fieldName, "text"));
    shared->Type(helperNumber);
    shared->Key("Return");
    ASSERT_TRUE(shared->WaitFor("access-withdraw"));
    shared->Key("Tab");
    ASSERT_TRUE(reader.WaitForFocus("Withdraw request", "push button")) << reader.Focus().value_or(A11yObject{}).Dump();
    shared->Key("space");
    ASSERT_TRUE(reader.WaitForFocus("Connect", "push button")) << reader.Focus().value_or(A11yObject{}).Dump();
    // The list's own controls come first, the blocked number's Unblock after them.
    shared->Key("Tab");
    std::optional<A11yObject> next;
    ASSERT_TRUE(WaitUntil([&] { return (next = reader.Focus()) && next->name != "Connect"; }));
    EXPECT_EQ(next->name.rfind("Unblock", 0), std::string::npos) << next->name;
}

// The whole road by keys alone, with what a reader says of the focused control at each step:
// the request, Accept, and End from the notice bar or from the helper's view.
void A11y::KeyboardRoad(bool helperEnds)
{
    ASSERT_NO_FATAL_FAILURE(Start({.width = 1366, .height = 768, .a11y = true}, {}));
    A11yReader& helperReader = helper->Reader();
    A11yReader& sharedReader = shared->Reader();
    auto focus = [](A11yReader& reader) { return reader.Focus().value_or(A11yObject{}).Dump(); };
    ASSERT_TRUE(helperReader.WaitForFocus(fieldName, "text")) << focus(helperReader);
    Ask();
    ASSERT_TRUE(shared->WaitFor("request-decline"));
    ASSERT_NO_FATAL_FAILURE(shared->FocusRequest());
    ASSERT_TRUE(sharedReader.WaitForFocus("Decline", "push button")) << focus(sharedReader);
    shared->Key("Tab");
    ASSERT_TRUE(sharedReader.WaitForFocus("Accept", "push button")) << focus(sharedReader);
    const size_t beforeBar = sharedReader.Mark();
    shared->Key("space");
    ASSERT_TRUE(WaitUntil([&] { return shared->IsNoticeBar(); }, 20s)) << shared->App().Output();
    // The bar takes no focus; it says that it appeared.
    EXPECT_TRUE(sharedReader.WaitForEvent(
        [](const A11yEvent& e) {
            return e.source.role == "notification" && e.data.find("is connected") != std::string::npos;
        },
        beforeBar));
    ASSERT_TRUE(helper->WaitFor("remote-end", 20s)) << helper->App().Output();
    if (helperEnds) {
        // The helper's keys go to the other computer; this chord gives the keyboard to End.
        helper->Key("ctrl+alt+shift");
        ASSERT_TRUE(helperReader.WaitForFocus("End", "push button")) << focus(helperReader);
        helper->Key("space");
    } else {
        // The bar's window is reached as any window is; its first stop, End, takes the keyboard.
        shared->Key("alt+Tab");
        ASSERT_TRUE(sharedReader.WaitForFocus("End", "push button")) << focus(sharedReader);
        auto end = sharedReader.Focus();
        ASSERT_TRUE(end);
        EXPECT_FALSE(end->description.empty());
        shared->Key("space");
    }
    EXPECT_TRUE(helper->WaitFor("home", 20s));
    EXPECT_TRUE(shared->WaitFor("home", 20s));
    // The helper who ended in the view is back on the home's first control. (The shared side's
    // window, a bar until then, is not made active again by the window manager.)
    if (helperEnds)
        EXPECT_TRUE(helperReader.WaitForFocus(fieldName, "text")) << focus(helperReader);
}

TEST_F(A11y, TheKeyboardRoadEndedFromTheBar) { KeyboardRoad(false); }

TEST_F(A11y, TheKeyboardRoadEndedFromTheHelpersView) { KeyboardRoad(true); }

// The home read as a structure: the window a frame, the contacts and the blocked numbers as lists
// of named items, the folder chips as radio buttons, every control named, no name said twice.
TEST_F(A11y, TheHomeIsReadAsListsOfNamedItems)
{
    nlohmann::json store = nlohmann::json::parse(WelcomedStore("555666777"));
    store["contacts"] = nlohmann::json::array({{{"id", "333333333"},
                                                {"name", "Ana"},
                                                {"host", nullptr},
                                                {"mac", nullptr},
                                                {"os", nullptr},
                                                {"folder", "Family"},
                                                {"at", nullptr}},
                                               {{"id", "444444444"},
                                                {"name", nullptr},
                                                {"host", nullptr},
                                                {"mac", nullptr},
                                                {"os", nullptr},
                                                {"folder", nullptr},
                                                {"at", nullptr}}});
    ASSERT_NO_FATAL_FAILURE(Start({}, {.width = 1024, .height = 768, .store = store.dump()}));
    A11yReader& reader = shared->Reader();
    auto list = reader.WaitForObject([](const A11yObject& o) {
        return o.role == "list" && o.Find([](const A11yObject& i) { return i.role == "list item"; });
    });
    ASSERT_TRUE(list) << reader.Tree().value_or(A11yObject{}).Dump();
    auto tree = reader.Tree();
    ASSERT_TRUE(tree);
    const std::string dump = tree->Dump();
    ASSERT_FALSE(tree->children.empty());
    EXPECT_EQ(tree->children.front().role, "frame") << dump;

    auto items = tree->FindAll([](const A11yObject& o) { return o.role == "list item"; });
    std::vector<std::string> names;
    for (const A11yObject* item : items)
        names.push_back(item->name);
    for (const std::string expected : {"Ana, 333 333 333", "444 444 444", "555 666 777"})
        EXPECT_TRUE(
            std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(expected, 0) == 0; }))
            << expected << " in\n"
            << dump;

    auto radios = tree->FindAll([](const A11yObject& o) { return o.role == "radio button"; });
    ASSERT_GE(radios.size(), 2u) << dump;
    EXPECT_TRUE(tree->Find("radio button", "All") && tree->Find("radio button", "All")->Has("checked")) << dump;
    EXPECT_TRUE(tree->Find("radio button", "Family") && !tree->Find("radio button", "Family")->Has("checked"));

    for (const A11yObject* control :
         tree->FindAll([](const A11yObject& o) { return o.Has("focusable") && o.Has("showing"); })) {
        EXPECT_FALSE(control->name.empty()) << control->role << " without a name in\n" << dump;
        EXPECT_NE(control->name, control->description) << control->role << " says its name twice";
    }
}

// The Add contact overlay is read as a dialog that holds the keyboard; Escape gives it back to Add.
TEST_F(A11y, TheAddContactOverlayIsADialog)
{
    nlohmann::json store = nlohmann::json::parse(WelcomedStore());
    store["contacts"] = nlohmann::json::array({{{"id", "333333333"},
                                                {"name", "Ana"},
                                                {"host", nullptr},
                                                {"mac", nullptr},
                                                {"os", nullptr},
                                                {"folder", nullptr},
                                                {"at", nullptr}}});
    ASSERT_NO_FATAL_FAILURE(Start({}, {.width = 1024, .height = 768, .store = store.dump()}));
    A11yReader& reader = shared->Reader();
    auto dump = [&] { return reader.Tree().value_or(A11yObject{}).Dump(); };

    // Tab from the number field until `name` has the keyboard.
    auto tabTo = [&](const std::string& name) {
        for (int step = 0; step < 16; ++step) {
            if (reader.WaitForFocus(name, "", 2s))
                return true;
            shared->Key("Tab");
        }
        return reader.WaitForFocus(name).has_value();
    };
    ASSERT_TRUE(reader.WaitForFocus(fieldName, "text")) << dump();

    ASSERT_TRUE(tabTo("Add contact")) << dump();
    shared->Key("Return");
    ASSERT_TRUE(reader.WaitForObject([](const A11yObject& o) {
        return o.role == "dialog" && o.Find([](const A11yObject& c) { return c.Has("focused"); });
    })) << dump();
    shared->Key("Escape");
    ASSERT_TRUE(reader.WaitForFocus("Add contact", "push button")) << dump();
}

// The first-run pages: their titles are headings and the logo is named.
TEST_F(A11y, TheFirstRunPagesHaveHeadingsAndANamedLogo)
{
    server = std::make_unique<test::SignalServer>();
    nlohmann::json store = nlohmann::json::parse(WelcomedStore());
    store["welcomed"] = false;
    shared = std::make_unique<Side>(
        Side::Options{.label = "shared", .number = sharedNumber, .store = store.dump(), .a11y = true}, server->url());
    ASSERT_TRUE(shared->X().Ok() && shared->HasReader());
    A11yReader& reader = shared->Reader();
    ASSERT_TRUE(reader.WaitReady()) << reader.Output() << shared->App().Output();
    auto dump = [&] { return reader.Tree().value_or(A11yObject{}).Dump(); };
    // The first page it opens on (the welcome, or the setup of this computer after it).
    EXPECT_TRUE(reader.WaitForObject([](const A11yObject& o) {
        return o.role == "heading" && !o.name.empty() && o.Has("showing");
    })) << dump();
    EXPECT_TRUE(reader.WaitForObject([](const A11yObject& o) {
        return o.role == "image" && o.name == "Nevlor" && o.Has("showing");
    })) << dump();
}

} // namespace
} // namespace nevlor::e2e
