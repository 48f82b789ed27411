// The store against real files in a temporary home folder.
#include "app/session/clock.h"
#include "app/ui/store/store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <pwd.h>
#include <unistd.h>

using namespace nevlor;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Collects what the store prints on the debug console while it is alive.
class DebugLines {
public:
    DebugLines()
    {
        current = this;
        _previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { current->lines.append(text); });
    }
    ~DebugLines()
    {
        qInstallMessageHandler(_previous);
        current = nullptr;
    }
    QStringList lines;

private:
    static inline DebugLines* current = nullptr;
    QtMessageHandler _previous;
};

Contact contact(QString id, std::optional<QString> name = {}, std::optional<QDateTime> at = {})
{
    Contact c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.at = std::move(at);
    return c;
}

QStringList ids(const QList<Contact>& contacts)
{
    QStringList out;
    for (const Contact& c : contacts)
        out.append(c.id);
    return out;
}

// A temporary HOME for each test, and a virtual clock for the dates the store stamps.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        _oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        Clock::install(&clock);
    }
    void TearDown() override
    {
        Clock::install(nullptr);
        qputenv("HOME", _oldHome);
    }
    QString file() const { return home.filePath(QStringLiteral(".nevlor.json")); }
    QStringList badCopies() const
    {
        return QDir(home.path()).entryList({QStringLiteral(".nevlor.json.bad-*")}, QDir::Files | QDir::Hidden);
    }

    QTemporaryDir home;
    VirtualClock clock{QDateTime(QDate(2026, 3, 7), QTime(14, 7))};

private:
    QByteArray _oldHome;
};

TEST_F(StoreTest, NoFileGivesDefaultsAndTheFirstChangeWritesEveryKeyInOrder)
{
    auto store = Store::home();
    EXPECT_EQ(store->path(), home.path() + QStringLiteral("/.nevlor.json"));
    EXPECT_FALSE(store->welcomed());
    EXPECT_FALSE(store->greeted());
    EXPECT_FALSE(store->configuring());
    EXPECT_EQ(store->language(), std::nullopt);
    EXPECT_TRUE(store->contacts().isEmpty());
    EXPECT_TRUE(store->blocked().isEmpty());
    EXPECT_FALSE(QFile::exists(file())) << "loading must not create the file";

    store->block(QStringLiteral("123456789"));
    EXPECT_EQ(
        readAll(file()),
        R"({"welcomed":false,"greeted":false,"configuring":false,"language":null,"blocked":["123456789"],"contacts":[]})");

    Contact c = contact(QStringLiteral("987654321"), QStringLiteral("Ana"));
    c.folder = QStringLiteral("Família");
    c.mac = true;
    store->saveContact(c);
    store->seen(QStringLiteral("111222333"), std::nullopt, false);
    store->setLanguage(QStringLiteral("pt"));
    EXPECT_EQ(
        QString::fromUtf8(readAll(file())),
        QStringLiteral(
            R"({"welcomed":false,"greeted":false,"configuring":false,"language":"pt","blocked":["123456789"],)"
            R"("contacts":[{"id":"111222333","name":null,"host":null,"mac":false,"os":null,"folder":null,)"
            R"("at":"2026-03-07T14:07:00.000"},)"
            R"({"id":"987654321","name":"Ana","host":null,"mac":true,"os":null,"folder":"Família","at":null}]})"));
}

// The system a contact last named ("os") came after "mac": files without it read exactly as before, and a
// file with it keeps every older key, so that an older version still reads it (seeing Linux as not a Mac).
TEST_F(StoreTest, TheContactsSystemRoundTripsAndOlderFilesReadAsBefore)
{
    const QByteArray older =
        R"({"welcomed":true,"greeted":true,"configuring":false,"language":null,"blocked":[],"contacts":[)"
        R"({"id":"111111111","name":"Ana","host":"ana-pc","mac":false,"folder":"Work","at":"2026-03-01T10:00:00.000"},)"
        R"({"id":"222222222","name":null,"host":null,"mac":true,"folder":null,"at":null}]})";
    writeAll(file(), older);
    {
        auto store = Store::home();
        ASSERT_EQ(ids(store->contacts()), (QStringList{"111111111", "222222222"}));
        const Contact ana = store->contacts()[0];
        EXPECT_EQ(ana.os, std::nullopt);
        EXPECT_EQ(ana.mac, false);
        EXPECT_EQ(ana.system(), Os::windows) << "without \"os\", \"mac\" tells the system as before";
        EXPECT_EQ(store->contacts()[1].system(), Os::macos);
        EXPECT_EQ(ana.folder, QStringLiteral("Work"));
        EXPECT_EQ(ana.at, QDateTime(QDate(2026, 3, 1), QTime(10, 0)));

        store->seen(QStringLiteral("333333333"), QStringLiteral("penguin"), false, Os::linuxOs);
        EXPECT_TRUE(badCopies().isEmpty()) << "an older file lost nothing";
    }
    Store again(file());
    ASSERT_EQ(ids(again.contacts()), (QStringList{"333333333", "111111111", "222222222"}));
    EXPECT_EQ(again.contacts()[0].os, Os::linuxOs);
    EXPECT_EQ(again.contacts()[0].system(), Os::linuxOs);
    EXPECT_EQ(again.contacts()[1].system(), Os::windows);

    // Every key an older version reads is there with its old type; "os" is one more.
    const auto written = nlohmann::json::parse(readAll(file()).toStdString());
    const auto& newest = written["contacts"][0];
    EXPECT_EQ(newest["id"], "333333333");
    EXPECT_EQ(newest["host"], "penguin");
    EXPECT_EQ(newest["mac"], false);
    EXPECT_EQ(newest["os"], "linux");
    EXPECT_TRUE(newest["folder"].is_null() && newest["name"].is_null() && newest["at"].is_string());
    EXPECT_TRUE(written["contacts"][1]["os"].is_null());
}

// The monitor chosen for a contact: written only once chosen, kept by a new access, read back; one of
// another type is forgotten and the contact kept.
TEST_F(StoreTest, TheMonitorChosenIsRememberedPerContactAndOlderFilesReadAsBefore)
{
    {
        Store store(file());
        store.seen("123456789", QStringLiteral("vm"), false);
        EXPECT_FALSE(Contact::fromJson(store.contacts()[0].toJson())->monitor);
        EXPECT_FALSE(store.contacts()[0].toJson().contains("monitor")) << "an older reader sees the same keys";
        store.rememberMonitor("123456789", "HDMI-1");
        store.rememberMonitor("999999999", "HDMI-1"); // not saved: nothing
        store.seen("123456789", QStringLiteral("vm"), false);
        ASSERT_EQ(store.contacts().size(), 1);
        EXPECT_EQ(store.contacts()[0].monitor, "HDMI-1");
    }
    Store again(file());
    ASSERT_EQ(again.contacts().size(), 1);
    EXPECT_EQ(again.contacts()[0].monitor, "HDMI-1");
    auto json = again.contacts()[0].toJson();
    json["monitor"] = 7;
    const auto read = Contact::fromJson(json);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->monitor);
}

TEST_F(StoreTest, AnOsThatNamesNoKnownSystemReadsAsAbsent)
{
    writeAll(file(), R"({"contacts":[{"id":"111111111","name":"Ana","mac":true,"os":5,"folder":"Work"},)"
                     R"({"id":"222222222","os":"amiga","mac":false},{"id":"333333333","os":{"linux":true}},)"
                     R"({"id":"444444444","os":"Linux"},{"id":"555555555","os":null}]})");
    auto store = Store::home();
    ASSERT_EQ(ids(store->contacts()), (QStringList{"111111111", "222222222", "333333333", "444444444", "555555555"}));
    for (const Contact& c : store->contacts())
        EXPECT_EQ(c.os, std::nullopt) << c.id.toStdString();
    EXPECT_EQ(store->contacts()[0].name, QStringLiteral("Ana"));
    EXPECT_EQ(store->contacts()[0].folder, QStringLiteral("Work"));
    EXPECT_EQ(store->contacts()[0].system(), Os::macos);
    EXPECT_EQ(store->contacts()[2].system(), std::nullopt);
    store->setWelcomed();
    EXPECT_TRUE(badCopies().isEmpty());
}

TEST_F(StoreTest, WhatIsSavedIsReadBackByTheNextRun)
{
    {
        auto store = Store::home();
        store->setWelcomed();
        store->setGreeted();
        store->setConfiguring(true);
        store->setLanguage(QStringLiteral("en"));
        store->block(QStringLiteral("555000111"));
        store->block(QStringLiteral("555000222"));
        Contact c = contact(QStringLiteral("123456789"), QStringLiteral("Mãe"));
        c.host = QStringLiteral("desk-1");
        c.folder = QStringLiteral("Casa");
        store->saveContact(c);
        clock.advance(std::chrono::milliseconds(1234));
        store->seen(QStringLiteral("999888777"), QStringLiteral("laptop"), true);
    }
    auto before = Store::home();
    Store again(file());
    EXPECT_TRUE(again.welcomed());
    EXPECT_TRUE(again.greeted());
    EXPECT_TRUE(again.configuring());
    EXPECT_EQ(again.language(), QStringLiteral("en"));
    EXPECT_EQ(again.blocked(), (QStringList{QStringLiteral("555000111"), QStringLiteral("555000222")}));
    ASSERT_EQ(again.contacts().size(), 2);
    EXPECT_EQ(again.contacts(), before->contacts());
    EXPECT_EQ(again.contacts()[0].at, QDateTime(QDate(2026, 3, 7), QTime(14, 7, 1, 234)));
    EXPECT_TRUE(badCopies().isEmpty());
}

TEST_F(StoreTest, HomeFolderIsHomeElseUserProfileElseTheCurrentFolder)
{
    const QByteArray profile = qgetenv("USERPROFILE");
    const bool hadProfile = qEnvironmentVariableIsSet("USERPROFILE");
    qputenv("USERPROFILE", "/profile");
    EXPECT_EQ(Store::homePath(), home.path() + QStringLiteral("/.nevlor.json"));
    qunsetenv("HOME");
    EXPECT_EQ(Store::homePath(), QStringLiteral("/profile/.nevlor.json"));
    qunsetenv("USERPROFILE");
    EXPECT_EQ(Store::homePath(), QStringLiteral("./.nevlor.json"));
    if (hadProfile)
        qputenv("USERPROFILE", profile);
}

TEST_F(StoreTest, LegacyRecentsBecomeContactsWithTheOldNameAsHost)
{
    writeAll(file(), R"({"welcomed":true,"recents":[)"
                     R"({"id":"111111111","name":"old-pc","at":"2024-01-01T10:00:00.000"},)"
                     R"({"id":"222222222","name":null,"at":"2025-06-01T10:00:00.000"},)"
                     R"({"id":"111111111","name":"again","at":null}]})");
    auto store = Store::home();
    // Taken in stored order: neither sorted nor merged on reading.
    ASSERT_EQ(ids(store->contacts()), (QStringList{"111111111", "222222222", "111111111"}));
    const Contact first = store->contacts()[0];
    EXPECT_EQ(first.host, QStringLiteral("old-pc"));
    EXPECT_EQ(first.name, std::nullopt);
    EXPECT_EQ(first.folder, std::nullopt);
    EXPECT_EQ(first.mac, std::nullopt);
    EXPECT_EQ(first.at, QDateTime(QDate(2024, 1, 1), QTime(10, 0)));

    store->setLanguage(QStringLiteral("pt"));
    const QByteArray text = readAll(file());
    EXPECT_TRUE(text.contains(R"("contacts":[{"id":"111111111","name":null,"host":"old-pc")")) << text.constData();
    EXPECT_FALSE(text.contains("recents"));
    EXPECT_TRUE(badCopies().isEmpty()) << "a well-formed legacy file is not damaged";
}

TEST_F(StoreTest, ContactsKeyWinsOverRecentsEvenWhenEmpty)
{
    writeAll(file(), R"({"contacts":[],"recents":[{"id":"111111111","name":"x","at":null}]})");
    EXPECT_TRUE(Store::home()->contacts().isEmpty());
    writeAll(file(), R"({"contacts":null,"recents":[{"id":"111111111","name":"x","at":null}]})");
    EXPECT_EQ(ids(Store::home()->contacts()), QStringList{"111111111"});
}

TEST_F(StoreTest, UndecodableFileIsCopiedAsideBeforeTheNextSaveReplacesIt)
{
    const QByteArray corrupt = "{\"welcomed\":true,\"contacts\":[{\"id\":\"1234";
    writeAll(file(), corrupt);
    auto store = Store::home();
    EXPECT_FALSE(store->welcomed());
    EXPECT_TRUE(badCopies().isEmpty()) << "reading alone must not touch the folder";

    store->block(QStringLiteral("123456789"));
    ASSERT_EQ(badCopies(), QStringList{".nevlor.json.bad-20260307-140700"});
    EXPECT_EQ(readAll(home.filePath(badCopies()[0])), corrupt);
    EXPECT_TRUE(readAll(file()).contains("\"blocked\":[\"123456789\"]"));

    store->unblock(QStringLiteral("123456789"));
    EXPECT_EQ(badCopies().size(), 1) << "only the damaged content is kept, once";

    // A second damaged file in the same second gets a copy of its own.
    writeAll(file(), "[]");
    Store::home()->setGreeted();
    EXPECT_EQ(badCopies(), (QStringList{".nevlor.json.bad-20260307-140700", ".nevlor.json.bad-20260307-140700-2"}));
}

TEST_F(StoreTest, BadEntriesAreSkippedAndThePartlyReadFileIsKeptAside)
{
    const QByteArray partly =
        R"({"welcomed":true,"greeted":"yes","language":7,"blocked":["111111111",42,"222222222"],)"
        R"("contacts":[{"id":"111111111","name":"Ana"},{"id":5},"text",{"id":"222222222","mac":"yes"},)"
        R"({"name":"no id"},{"id":"333333333","folder":"Work","at":"not a date"}]})";
    writeAll(file(), partly);
    auto store = Store::home();
    EXPECT_TRUE(store->welcomed());
    EXPECT_FALSE(store->greeted());
    EXPECT_EQ(store->language(), std::nullopt);
    EXPECT_EQ(store->blocked(), (QStringList{"111111111", "222222222"}));
    ASSERT_EQ(ids(store->contacts()), (QStringList{"111111111", "333333333"}));
    EXPECT_EQ(store->contacts()[0].name, QStringLiteral("Ana"));
    EXPECT_EQ(store->contacts()[1].folder, QStringLiteral("Work"));
    EXPECT_EQ(store->contacts()[1].at, std::nullopt);

    store->setConfiguring(false);
    ASSERT_EQ(badCopies().size(), 1);
    EXPECT_EQ(readAll(home.filePath(badCopies()[0])), partly);
    EXPECT_EQ(ids(Store(file()).contacts()), (QStringList{"111111111", "333333333"}));
}

// Each case: a file's text, and whether reading it lost something (so the next save copies it aside).
struct ReadCase {
    const char* name;
    QByteArray text;
    std::function<void(const Store&)> check;
    bool keptAside;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class StoreReading : public StoreTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(StoreReading, ReadsWhatItCanAndKeepsAsideWhatItCannot)
{
    const ReadCase& c = GetParam();
    writeAll(file(), c.text);
    auto store = Store::home();
    c.check(*store);
    store->setWelcomed();
    EXPECT_EQ(badCopies().size(), c.keptAside ? 1 : 0);
}

const auto defaults = [](const Store& s) {
    EXPECT_FALSE(s.welcomed());
    EXPECT_EQ(s.language(), std::nullopt);
    EXPECT_TRUE(s.contacts().isEmpty());
    EXPECT_TRUE(s.blocked().isEmpty());
};

INSTANTIATE_TEST_SUITE_P(
    Files, StoreReading,
    ::testing::Values(ReadCase{"empty", "", defaults, false}, ReadCase{"notJson", "hello", defaults, true},
                      ReadCase{"array", "[1,2]", defaults, true}, ReadCase{"string", "\"x\"", defaults, true},
                      ReadCase{"invalidUtf8", "{\"language\":\"\xff\"}", defaults, true},
                      ReadCase{"emptyObject", "{}", defaults, false},
                      ReadCase{"welcomedAsString", R"({"welcomed":"true"})",
                               [](const Store& s) { EXPECT_FALSE(s.welcomed()); }, true},
                      ReadCase{"nullLists", R"({"language":null,"blocked":null,"contacts":null})", defaults, false},
                      ReadCase{"blockedNotArray", R"({"blocked":"123","language":"pt"})",
                               [](const Store& s) {
                                   EXPECT_TRUE(s.blocked().isEmpty());
                                   EXPECT_EQ(s.language(), QStringLiteral("pt")) << "reading goes on past a bad value";
                               },
                               true},
                      ReadCase{"repeatedBlocked", R"({"blocked":["1","2","1"]})",
                               [](const Store& s) {
                                   EXPECT_EQ(s.blocked(), (QStringList{"1", "2"}));
                               },
                               false},
                      ReadCase{"unknownKeysIgnored", R"({"greeted":true,"theme":"dark"})",
                               [](const Store& s) { EXPECT_TRUE(s.greeted()); }, false},
                      ReadCase{"dateWithZone", R"({"contacts":[{"id":"123456789","at":"2025-03-07T14:05:09Z"}]})",
                               [](const Store& s) {
                                   ASSERT_EQ(s.contacts().size(), 1);
                                   EXPECT_EQ(s.contacts()[0].at,
                                             QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9), Qt::UTC));
                               },
                               false},
                      ReadCase{"emptyDate", R"({"contacts":[{"id":"123456789","at":""}]})",
                               [](const Store& s) { EXPECT_EQ(s.contacts().value(0).at, std::nullopt); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder that cannot be written: the store says so on the debug console, keeps the change in memory, and
// writes it with the next save that succeeds.
struct UnwritableCase {
    const char* name;
    std::function<QString(const QString& root)> makeHome; // gives the home folder
    std::function<void(const QString& root)> repair;
};

void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

class StoreUnwritable : public StoreTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(StoreUnwritable, ReportsKeepsTheChangeAndWritesItLater)
{
    const UnwritableCase& c = GetParam();
    if (std::string(c.name) == "readOnlyFolder" && geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    const QString folder = c.makeHome(home.path());
    qputenv("HOME", folder.toUtf8());
    auto store = Store::home();
    int changes = 0;
    QObject::connect(store.get(), &Store::changed, [&] { ++changes; });

    {
        DebugLines debug;
        store->block(QStringLiteral("123456789"));
        ASSERT_EQ(debug.lines.size(), 1);
        EXPECT_TRUE(debug.lines[0].startsWith(QStringLiteral("não gravou ") + store->path() + QStringLiteral(": ")))
            << debug.lines[0].toStdString();
        EXPECT_GT(debug.lines[0].size(), (QStringLiteral("não gravou ") + store->path() + QStringLiteral(": ")).size())
            << "the error's text follows";
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store->blocked(), QStringList{"123456789"});

    c.repair(home.path());
    store->setLanguage(QStringLiteral("en"));
    EXPECT_EQ(Store(store->path()).blocked(), QStringList{"123456789"});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, StoreUnwritable,
    ::testing::Values(UnwritableCase{"missingFolder", [](const QString& root) { return root + "/gone"; },
                                     [](const QString& root) { QDir(root).mkdir("gone"); }},
                      UnwritableCase{"folderIsAFile",
                                     [](const QString& root) {
                                         writeAll(root + "/plain", "x");
                                         return root + "/plain";
                                     },
                                     [](const QString& root) {
                                         QFile::remove(root + "/plain");
                                         QDir(root).mkdir("plain");
                                     }},
                      UnwritableCase{"readOnlyFolder",
                                     [](const QString& root) {
                                         QDir(root).mkdir("ro");
                                         QFile::setPermissions(root + "/ro", QFile::ReadOwner | QFile::ExeOwner);
                                         return root + "/ro";
                                     },
                                     [](const QString& root) {
                                         QFile::setPermissions(root + "/ro",
                                                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// Permission bits do not stop root: a test that runs as root goes on as the user "nobody" (effective user
// only, so that it can come back), in a home folder that is that user's.
class AsNobody {
public:
    explicit AsNobody(const QString& folder)
    {
        if (geteuid() != 0)
            return;
        const struct passwd* nobody = getpwnam("nobody");
        if (!nobody || chown(folder.toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid) != 0 ||
            seteuid(nobody->pw_uid) != 0)
            return;
        _switched = true;
    }
    ~AsNobody()
    {
        if (_switched && seteuid(0) != 0)
            std::abort();
    }
    // False when the test runs as root and could not leave it.
    bool ok() const { return geteuid() != 0; }

private:
    bool _switched = false;
};

TEST_F(StoreTest, AFileThatCannotBeReadIsMovedAsideAndTheChangesAreWritten)
{
    AsNobody user(home.path());
    if (!user.ok())
        GTEST_SKIP() << "runs as root and cannot take another user's rights here";
    const QByteArray saved = R"({"welcomed":true,"contacts":[{"id":"123456789","name":"Ana"}]})";
    writeAll(file(), saved);
    QFile::setPermissions(file(), QFileDevice::Permissions());
    auto store = Store::home();
    EXPECT_FALSE(store->welcomed());

    DebugLines debug;
    store->setGreeted();
    EXPECT_TRUE(debug.lines.isEmpty()) << debug.lines.join(u'\n').toStdString();
    // The old file, untouched, beside the new one.
    ASSERT_EQ(badCopies().size(), 1);
    const QString aside = home.filePath(badCopies()[0]);
    QFile::setPermissions(aside, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readAll(aside), saved);
    EXPECT_TRUE(Store(file()).greeted()) << "the run's change is in the new file";
    store->setWelcomed();
    EXPECT_EQ(badCopies().size(), 1) << "kept aside once";
}

TEST_F(StoreTest, TheFileIsReplacedWholeNeverRewrittenInPlace)
{
    auto store = Store::home();
    store->setLanguage(QStringLiteral("en"));
    const QByteArray before = readAll(file());

    // A reader that opened the old file keeps seeing all of it: the new content arrives by rename.
    QFile reader(file());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    store->setLanguage(QStringLiteral("pt"));
    EXPECT_EQ(reader.readAll(), before);
    EXPECT_TRUE(readAll(file()).contains("\"language\":\"pt\""));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{".nevlor.json"})
        << "no temporary file is left behind";
}

TEST_F(StoreTest, EveryOperationNotifiesOnceWithTheNewStateAndWritesEvenWithoutAChange)
{
    auto store = Store::home();
    store->block(QStringLiteral("111111111"));
    store->saveContact(contact(QStringLiteral("123456789")));

    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"seen", [&] { store->seen("123456789", std::nullopt, std::nullopt); }},
        {"saveContact", [&] { store->saveContact(contact("222222222")); }},
        {"removeContact of an unknown number", [&] { store->removeContact("000000000"); }},
        {"renameFolder to itself", [&] { store->renameFolder("Work", QStringLiteral("Work")); }},
        {"block twice", [&] { store->block("111111111"); }},
        {"unblock of a number not blocked", [&] { store->unblock("999999999"); }},
        {"setLanguage", [&] { store->setLanguage(std::nullopt); }},
        {"setWelcomed", [&] { store->setWelcomed(); }},
        {"setGreeted", [&] { store->setGreeted(); }},
        {"setConfiguring", [&] { store->setConfiguring(false); }},
    };
    for (const auto& [name, operation] : operations) {
        QFile::remove(file());
        int notified = 0;
        bool fileWrittenBeforeNotice = true;
        auto connection = QObject::connect(store.get(), &Store::changed, [&] {
            ++notified;
            fileWrittenBeforeNotice = QFile::exists(file());
        });
        operation();
        QObject::disconnect(connection);
        EXPECT_EQ(notified, 1) << name;
        EXPECT_FALSE(fileWrittenBeforeNotice) << name << ": listeners run before the file is written";
        EXPECT_TRUE(QFile::exists(file())) << name;
    }
    EXPECT_EQ(store->blocked(), QStringList{"111111111"});
}

TEST_F(StoreTest, SeenKeepsTheUsersNameAndFolderAndMovesTheContactFirst)
{
    auto store = Store::home();
    Contact mum =
        contact(QStringLiteral("123456789"), QStringLiteral("Mum"), QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
    mum.folder = QStringLiteral("Family");
    mum.host = QStringLiteral("old-host");
    mum.mac = true;
    store->saveContact(mum);
    store->seen(QStringLiteral("555555555"), QStringLiteral("other"), false);
    ASSERT_EQ(ids(store->contacts()), (QStringList{"555555555", "123456789"}));

    clock.advance(std::chrono::seconds(5));
    store->seen(QStringLiteral("123456789"), std::nullopt, std::nullopt);
    Contact now = store->contacts()[0];
    EXPECT_EQ(now.id, QStringLiteral("123456789"));
    EXPECT_EQ(now.name, QStringLiteral("Mum"));
    EXPECT_EQ(now.folder, QStringLiteral("Family"));
    EXPECT_EQ(now.host, QStringLiteral("old-host")) << "kept when no host name is reported";
    EXPECT_EQ(now.mac, std::nullopt) << "an unknown system clears the known one";
    EXPECT_EQ(now.at, QDateTime(QDate(2026, 3, 7), QTime(14, 7, 5)));

    store->seen(QStringLiteral("123456789"), QStringLiteral("new-host"), true);
    now = store->contacts()[0];
    EXPECT_EQ(now.host, QStringLiteral("new-host"));
    EXPECT_EQ(now.mac, true);

    store->seen(QStringLiteral("123456789"), std::nullopt, false, Os::linuxOs);
    EXPECT_EQ(store->contacts()[0].os, Os::linuxOs);
    store->seen(QStringLiteral("123456789"), std::nullopt, false);
    EXPECT_EQ(store->contacts()[0].os, std::nullopt) << "a peer that names no system clears the named one";
    EXPECT_EQ(store->contacts().size(), 2);
}

TEST_F(StoreTest, SortsNewestFirstWithHandAddedContactsLastMostRecentlySavedFirst)
{
    auto store = Store::home();
    const auto day = [](int d) { return QDateTime(QDate(2026, 2, d), QTime(12, 0)); };
    store->saveContact(contact("000000001", {}, day(1)));
    store->saveContact(contact("000000002")); // added by hand
    store->saveContact(contact("000000003", {}, day(3)));
    store->saveContact(contact("000000004")); // added by hand, saved later
    store->saveContact(contact("000000005", {}, day(2)));
    EXPECT_EQ(ids(store->contacts()), (QStringList{"000000003", "000000005", "000000001", "000000004", "000000002"}));

    // Adding a known number by hand replaces the contact: what the caller does not carry over is gone.
    Contact accessed = contact("000000006", QStringLiteral("A"), day(4));
    accessed.host = QStringLiteral("h");
    accessed.mac = false;
    store->saveContact(accessed);
    store->saveContact(contact("000000006", QStringLiteral("B")));
    const QList<Contact> list = store->contacts();
    EXPECT_EQ(ids(list), (QStringList{"000000003", "000000005", "000000001", "000000006", "000000004", "000000002"}));
    EXPECT_EQ(list[3], contact("000000006", QStringLiteral("B")));
}

TEST_F(StoreTest, FoldersAreDistinctAndSortedIgnoringCase)
{
    auto store = Store::home();
    const QStringList names = {"beta", "Alpha", "alpha", "beta", "Ça", "zeta"};
    int n = 0;
    for (const QString& name : names) {
        Contact c = contact(QString::number(100000000 + ++n));
        c.folder = name;
        store->saveContact(c);
    }
    store->saveContact(contact("999999999")); // no folder
    QStringList folders = store->folders();
    ASSERT_EQ(folders.size(), 5);
    EXPECT_EQ(folders[0].toLower(), QStringLiteral("alpha"));
    EXPECT_EQ(folders[1].toLower(), QStringLiteral("alpha"));
    EXPECT_NE(folders[0], folders[1]) << "Alpha and alpha are two folders";
    EXPECT_EQ(folders.mid(2), (QStringList{"beta", "zeta", "Ça"})) << "by character code of the lower-case forms";
}

TEST_F(StoreTest, RenamingFoldersKeepsPositionsAndMerges)
{
    auto store = Store::home();
    const QStringList folders = {"Work", "Home", "Work", "Old"};
    for (int i = 0; i < folders.size(); ++i) {
        Contact c = contact(QString::number(100000000 + i), {}, QDateTime(QDate(2026, 1, 10 - i), QTime(8, 0)));
        c.folder = folders[i];
        store->saveContact(c);
    }
    const QStringList order = ids(store->contacts());

    store->renameFolder(QStringLiteral("Work"), std::nullopt);
    EXPECT_EQ(ids(store->contacts()), order);
    EXPECT_EQ(store->contacts()[0].folder, std::nullopt);
    EXPECT_EQ(store->contacts()[2].folder, std::nullopt);
    EXPECT_EQ(store->folders(), (QStringList{"Home", "Old"}));

    store->renameFolder(QStringLiteral("Old"), QStringLiteral("Home"));
    EXPECT_EQ(store->folders(), QStringList{"Home"});
    EXPECT_EQ(ids(store->contacts()), order);
}

TEST_F(StoreTest, RemoveAndUnblockTakeEveryMatch)
{
    writeAll(file(), R"({"recents":[{"id":"111111111","name":"a","at":null},{"id":"222222222","name":"b","at":null},)"
                     R"({"id":"111111111","name":"c","at":null}],"blocked":["5","6"]})");
    auto store = Store::home();
    store->removeContact(QStringLiteral("111111111"));
    EXPECT_EQ(ids(store->contacts()), QStringList{"222222222"});
    store->unblock(QStringLiteral("5"));
    store->block(QStringLiteral("7"));
    store->block(QStringLiteral("5"));
    EXPECT_EQ(store->blocked(), (QStringList{"6", "7", "5"}));
}

TEST(ContactLabel, NameElseHostElseTheGroupedNumber)
{
    Contact c = contact(QStringLiteral("123456789"));
    EXPECT_EQ(c.label(), QStringLiteral("123 456 789"));
    c.host = QStringLiteral("desk");
    EXPECT_EQ(c.label(), QStringLiteral("desk"));
    c.name = QStringLiteral("Ana");
    EXPECT_EQ(c.label(), QStringLiteral("Ana"));
    EXPECT_EQ(contact(QStringLiteral("12345")).label(), QStringLiteral("123 45"));
}

} // namespace
