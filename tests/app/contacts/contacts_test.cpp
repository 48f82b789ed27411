#include "app/ui/contacts/contact_editor.h"
#include "app/ui/contacts/contacts.h"
#include "app_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace nevlor {
namespace {

using test::AppFixture;
using test::ScriptedHost;

Contact contact(const char* id, std::optional<QString> name = {}, std::optional<QString> folder = {},
                std::optional<bool> mac = {}, std::optional<QString> host = {}, std::optional<QDateTime> at = {})
{
    Contact c;
    c.id = QString::fromLatin1(id);
    c.name = std::move(name);
    c.folder = std::move(folder);
    c.mac = mac;
    c.host = std::move(host);
    c.at = std::move(at);
    return c;
}

class ContactsTest : public AppFixture {
protected:
    void open()
    {
        welcomed();
        start();
        phase(Phase::ready);
    }
    Contacts* list() { return key<Contacts>(QStringLiteral("contacts")); }
    // The numbers of the rows shown, in order.
    QStringList rows()
    {
        QStringList ids;
        QList<QWidget*> shown;
        for (QWidget* w : list()->findChildren<QWidget*>()) {
            if (w->objectName().startsWith(QLatin1String("contact-")) && w->objectName().size() == 17 &&
                w->isVisibleTo(window.get()))
                shown << w;
        }
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        for (QWidget* w : shown)
            ids << w->objectName().mid(8);
        return ids;
    }
    QStringList chips()
    {
        QStringList names;
        QList<QToolButton*> shown;
        for (auto* b : list()->findChildren<QToolButton*>()) {
            if (b->objectName().startsWith(QLatin1String("chip-")) && b->isVisibleTo(window.get()))
                shown << b;
        }
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        for (auto* b : shown)
            names << (b->accessibleName() + (b->isChecked() ? QStringLiteral("*") : QString()));
        return names;
    }
    QString emptyText()
    {
        auto* empty = key<QLabel>(QStringLiteral("contacts-empty"));
        return empty->isVisibleTo(window.get()) ? empty->text() : QString();
    }
    void search(const QString& text) { key<QLineEdit>(QStringLiteral("contact-search"))->setText(text); }
    // A real click: the chip row is rebuilt while the chip handles its own mouse release.
    void chooseChip(const QString& name)
    {
        QToolButton* chip = key<QToolButton>(name);
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        test::settle();
    }
    QString details(const char* id)
    {
        QWidget* row = key(QStringLiteral("contact-") + QLatin1String(id));
        QStringList texts;
        for (QWidget* w : row->findChildren<QWidget*>())
            if (w->metaObject()->className() == QByteArray("nevlor::ElidedLabel"))
                texts << w->accessibleName();
        return texts.value(1);
    }
};

TEST_F(ContactsTest, noContactsShowsTitleAddAndTheFirstUseText)
{
    open();
    EXPECT_FALSE(key(QStringLiteral("contact-search"))->isVisibleTo(window.get()));
    EXPECT_FALSE(key(QStringLiteral("contact-filter"))->isVisibleTo(window.get()));
    EXPECT_TRUE(key(QStringLiteral("contact-add"))->isVisibleTo(window.get()));
    EXPECT_TRUE(chips().isEmpty());
    EXPECT_EQ(emptyText(), QStringLiteral("Computers you access show up here on their own. You can also add one by its "
                                          "number."));
}

TEST_F(ContactsTest, chipsAndTheStaleNoFolderSelection)
{
    store->saveContact(contact("111111111", QStringLiteral("Ana"), QStringLiteral("Work")));
    store->saveContact(contact("222222222", QStringLiteral("Bia")));
    open();
    EXPECT_EQ(chips(), (QStringList{"All*", "Work", "No folder"}));
    chooseChip(QStringLiteral("chip-none"));
    EXPECT_EQ(rows(), QStringList{"222222222"});
    // The last contact without a folder moves into one.
    store->saveContact(contact("222222222", QStringLiteral("Bia"), QStringLiteral("Work")));
    test::settle();
    EXPECT_EQ(chips(), (QStringList{"All", "Work"}));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(emptyText(), QStringLiteral("No contact matches this filter."));
    chooseChip(QStringLiteral("chip-all"));
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(ContactsTest, oneContactInAFolderShowsAllAndTheFolderOnly)
{
    store->saveContact(contact("111111111", {}, QStringLiteral("Work")));
    open();
    EXPECT_EQ(chips(), (QStringList{"All*", "Work"}));
    chooseChip(QStringLiteral("chip-folder-Work"));
    EXPECT_EQ(chips(), (QStringList{"All", "Work*"}));
    // Choosing the selected chip again leaves it selected.
    chooseChip(QStringLiteral("chip-folder-Work"));
    EXPECT_EQ(chips(), (QStringList{"All", "Work*"}));
    EXPECT_TRUE(key(QStringLiteral("folder-menu"))->isVisibleTo(window.get()));
}

TEST_F(ContactsTest, search)
{
    store->saveContact(contact("123456789", QStringLiteral("João")));
    store->saveContact(contact("987654321", {}, {}, {}, QStringLiteral("OFFICE-PC")));
    store->saveContact(contact("555123444", QStringLiteral("12-34 street")));
    open();
    struct Case {
        const char* query;
        QStringList found;
    } cases[] = {
        {"joão", {"123456789"}},   {"  JOÃO ", {"123456789"}}, {" 789 ", {"123456789"}}, {"123 45", {"123456789"}},
        {"office", {"987654321"}}, {"12-34", {"555123444"}},   {"4 4 4", {"555123444"}}, {"nobody", {}},
    };
    for (const Case& c : cases) {
        search(QString::fromUtf8(c.query));
        QStringList found = rows();
        found.sort();
        EXPECT_EQ(found, c.found) << c.query;
    }
    search(QStringLiteral("nobody"));
    EXPECT_EQ(emptyText(), QStringLiteral("No contact matches this filter."));
}

TEST_F(ContactsTest, systemAndOnlineFilters)
{
    store->saveContact(contact("111111111", {}, {}, false));
    store->saveContact(contact("222222222", {}, {}, true));
    store->saveContact(contact("333333333"));
    Contact penguin = contact("444444444", {}, {}, false);
    penguin.os = Os::linuxOs;
    store->saveContact(penguin);
    session->online = {QStringLiteral("222222222"), QStringLiteral("333333333")};
    open();
    auto entries = [&] {
        QMenu* menu = key<QToolButton>(QStringLiteral("contact-filter"))->menu();
        Q_EMIT menu->aboutToShow();
        QStringList names;
        for (QAction* a : menu->actions())
            names << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isChecked() ? "*" : ""));
        return names;
    };
    auto choose = [&](const char* name) {
        QMenu* menu = key<QToolButton>(QStringLiteral("contact-filter"))->menu();
        Q_EMIT menu->aboutToShow();
        menu->findChild<QAction*>(QLatin1String(name))->trigger();
        test::settle();
    };
    EXPECT_EQ(entries(), (QStringList{"All systems*", "Windows", "Mac", "Linux", "-", "Online only"}));
    choose("filter-windows");
    EXPECT_EQ(rows(), QStringList{"111111111"}) << "a Linux computer, though not a Mac, is not Windows";
    choose("filter-mac");
    EXPECT_EQ(rows(), QStringList{"222222222"});
    choose("filter-linux");
    EXPECT_EQ(rows(), QStringList{"444444444"});
    choose("filter-all");
    EXPECT_EQ(rows().size(), 4); // an unknown system only under "All systems"
    choose("filter-online");
    EXPECT_EQ(entries().last(), QStringLiteral("Online only*"));
    QStringList online = rows();
    online.sort();
    EXPECT_EQ(online, (QStringList{"222222222", "333333333"}));

    // The server goes away: no online entry, no filter; when it comes back, "Online only" is off.
    phase(Phase::serverDown);
    EXPECT_EQ(entries(), (QStringList{"All systems*", "Windows", "Mac", "Linux"}));
    EXPECT_EQ(rows().size(), 4);
    phase(Phase::ready);
    EXPECT_FALSE(list()->onlineOnly());
    EXPECT_EQ(entries().last(), QStringLiteral("Online only"));
}

TEST_F(ContactsTest, onlineStateOnlyForTheFirstHundred)
{
    const QDateTime now = clock.now();
    for (int i = 0; i < 101; ++i) {
        Contact c = contact("100000000");
        c.id = QString::number(100000000 + i);
        c.at = now.addSecs(-i); // the store's order: newest first
        store->saveContact(c);
    }
    session->online = {QStringLiteral("100000000"), QStringLiteral("100000100")};
    open();
    auto state = [&](int i) { return key(QStringLiteral("contact-state-") + QString::number(100000000 + i)); };
    EXPECT_TRUE(state(0)->isVisibleTo(window.get()));
    EXPECT_EQ(static_cast<QLabel*>(state(0))->text(), QStringLiteral("Online"));
    EXPECT_EQ(static_cast<QLabel*>(state(99))->text(), QStringLiteral("Offline"));
    EXPECT_FALSE(state(100)->isVisibleTo(window.get())); // neither online nor offline
    EXPECT_EQ(session->watched.size(), 100);
}

// Online and offline rows have their dots, states and Connect buttons in the same columns, in both
// languages (the two words differ in width).
TEST_F(ContactsTest, theStatesOfAllRowsStandInOneColumn)
{
    store->saveContact(contact("222222222"));
    store->saveContact(contact("333333333"));
    session->online = {QStringLiteral("222222222")};
    open();
    for (const char* language : {"en", "pt"}) {
        store->setLanguage(QString::fromLatin1(language));
        test::settle();
        auto x = [&](const QString& name) { return key(name)->mapTo(window.get(), QPoint(0, 0)).x(); };
        EXPECT_EQ(x(QStringLiteral("contact-state-222222222")), x(QStringLiteral("contact-state-333333333")))
            << language;
        EXPECT_EQ(x(QStringLiteral("contact-connect-222222222")), x(QStringLiteral("contact-connect-333333333")))
            << language;
    }
}

TEST_F(ContactsTest, detailsLine)
{
    const QDateTime now = clock.now(); // 2026-03-07 14:07
    store->saveContact(
        contact("123456789", QStringLiteral("Mãe"), QStringLiteral("Família"), false, {}, now.addSecs(-3600)));
    store->saveContact(contact("987654321", {}, {}, true, {}, now.addDays(-3)));
    store->saveContact(contact("555555555", {}, QStringLiteral("Work")));
    Contact penguin = contact("444444444", QStringLiteral("Lab"), {}, false);
    penguin.os = Os::linuxOs;
    store->saveContact(penguin);
    open();
    EXPECT_EQ(details("123456789"),
              QStringLiteral("123 456 789  ·  Windows  ·  Família  ·  Last access: 1:07\u202fPM"));
    EXPECT_EQ(details("987654321"), QStringLiteral("Mac  ·  Last access: Mar 4"));
    EXPECT_EQ(details("555555555"), QStringLiteral("Work"));
    EXPECT_EQ(details("444444444"), QStringLiteral("444 444 444  ·  Linux"));
    chooseChip(QStringLiteral("chip-folder-Família"));
    EXPECT_EQ(details("123456789"), QStringLiteral("123 456 789  ·  Windows  ·  Last access: 1:07\u202fPM"));
    store->setLanguage(QStringLiteral("pt"));
    test::settle();
    EXPECT_EQ(details("123456789"), QStringLiteral("123 456 789  ·  Windows  ·  Último acesso: 13:07"));
}

TEST_F(ContactsTest, rowConnectAndRemove)
{
    store->saveContact(contact("482913605", QStringLiteral("Mãe")));
    open();
    key<QPushButton>(QStringLiteral("contact-connect-482913605"))->click();
    EXPECT_EQ(session->phase, Phase::waiting);
    EXPECT_EQ(session->peerId, QStringLiteral("482913605"));
    QMenu* menu = key<QToolButton>(QStringLiteral("contact-menu-482913605"))->menu();
    menu->findChild<QAction*>(QStringLiteral("contact-remove"))->trigger();
    test::settle();
    EXPECT_TRUE(store->contacts().isEmpty());
    EXPECT_FALSE(key(QStringLiteral("contact-482913605")));
}

TEST_F(ContactsTest, removeSaysSoAndUndoPutsTheContactBack)
{
    store->saveContact(contact("482913605", QStringLiteral("Mãe"), QStringLiteral("Família")));
    store->saveContact(contact("123456789", QStringLiteral("Ana")));
    open();
    QMenu* menu = key<QToolButton>(QStringLiteral("contact-menu-482913605"))->menu();
    menu->findChild<QAction*>(QStringLiteral("contact-remove"))->trigger();
    test::settle();
    EXPECT_EQ(store->contacts().size(), 1);
    ASSERT_TRUE(key(QStringLiteral("contact-removed"))->isVisible());
    EXPECT_EQ(key(QStringLiteral("contact-removed"))->findChild<QLabel*>()->text(),
              QStringLiteral("Mãe was removed from the contacts"));
    auto* undo = key<QPushButton>(QStringLiteral("contact-undo"));
    EXPECT_TRUE(undo->hasFocus()); // the keyboard is where the way back is
    EXPECT_EQ(undo->accessibleName(), QStringLiteral("Undo removing Mãe"));
    store->setLanguage(QStringLiteral("pt"));
    test::settle();
    EXPECT_EQ(undo->text(), QStringLiteral("Desfazer"));
    QTest::keyClick(undo, Qt::Key_Space);
    test::settle();
    ASSERT_EQ(store->contacts().size(), 2);
    bool back = false;
    for (const Contact& c : store->contacts())
        back = back || (c.id == QStringLiteral("482913605") && c.name == QStringLiteral("Mãe") &&
                        c.folder == QStringLiteral("Família"));
    EXPECT_TRUE(back); // with its name and folder
    EXPECT_FALSE(key(QStringLiteral("contact-removed"))->isVisible());
    EXPECT_TRUE(key(QStringLiteral("contact-connect-482913605"))->hasFocus());
}

TEST_F(ContactsTest, renameAndUngroupFolder)
{
    store->saveContact(contact("111111111", {}, QStringLiteral("Work")));
    store->saveContact(contact("222222222", {}, QStringLiteral("Home")));
    open();
    chooseChip(QStringLiteral("chip-folder-Work"));
    key<QToolButton>(QStringLiteral("folder-menu"))
        ->menu()
        ->findChild<QAction*>(QStringLiteral("folder-rename"))
        ->trigger();
    auto* name = key<QLineEdit>(QStringLiteral("edit-folder-name"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->text(), QStringLiteral("Work"));
    name->setText(QStringLiteral("   "));
    QTest::keyClick(name, Qt::Key_Return); // only spaces: nothing happens
    EXPECT_TRUE(key(QStringLiteral("edit-folder-name")));
    name->setText(QStringLiteral("  Home "));
    QTest::keyClick(name, Qt::Key_Return);
    test::settle();
    // Renamed onto an existing folder: the two merge, and the list shows it.
    EXPECT_EQ(store->folders(), QStringList{"Home"});
    EXPECT_EQ(list()->folderFilter(), QStringLiteral("Home"));
    EXPECT_EQ(rows().size(), 2);
    key<QToolButton>(QStringLiteral("folder-menu"))
        ->menu()
        ->findChild<QAction*>(QStringLiteral("folder-ungroup"))
        ->trigger();
    test::settle();
    EXPECT_TRUE(store->folders().isEmpty());
    EXPECT_EQ(list()->folderFilter(), std::nullopt);
    EXPECT_TRUE(chips().isEmpty());
}

// ---- The editor ---------------------------------------------------------------------------

TEST_F(ContactsTest, editorSaveRulesAsATable)
{
    const Contact reported =
        contact("482913605", {}, QStringLiteral("Work"), true, QStringLiteral("DESKTOP-7Q2"), clock.now());
    struct Case {
        const char* name;
        std::optional<Contact> editing;
        const char* number;
        const char* nameText;
        const char* folderText;
        std::optional<Contact> result;
    } cases[] = {
        {"eightDigits", {}, "123 456 78", "x", "", {}},
        {"tenDigitsCannotComeFromTheField", {}, "1234567890", "", "", {}},
        {"added",
         {},
         "123 456 789",
         "  Ana ",
         " Work ",
         contact("123456789", QStringLiteral("Ana"), QStringLiteral("Work"))},
        {"addedWithoutNameOrFolder", {}, "123456789", "  ", "", contact("123456789")},
        {"keptReportedNameIsNoUserName", reported, "482 913 605", "DESKTOP-7Q2", "Work", reported},
        {"newNameKeepsHostSystemAndDate", reported, "482 913 605", "Ana", "",
         contact("482913605", QStringLiteral("Ana"), {}, true, QStringLiteral("DESKTOP-7Q2"), reported.at)},
        {"pastedLineBreaksBecomeSpaces",
         {},
         "123456789",
         "Ana\nMaria\t",
         "Work\r\n",
         contact("123456789", QStringLiteral("Ana Maria"), QStringLiteral("Work"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContactEditor::build(c.editing, QString::fromUtf8(c.number), QString::fromUtf8(c.nameText),
                                       QString::fromUtf8(c.folderText)),
                  c.result)
            << c.name;
    }
}

TEST_F(ContactsTest, addingShowsTheErrorUntilTheNumberIsRightThenSaves)
{
    open();
    key<QToolButton>(QStringLiteral("contact-add"))->click();
    auto* id = key<QLineEdit>(QStringLiteral("edit-id"));
    ASSERT_TRUE(id);
    EXPECT_TRUE(id->hasFocus());
    QTest::keyClicks(id, QStringLiteral("12345678"));
    EXPECT_EQ(id->text(), QStringLiteral("123 456 78"));
    QTest::keyClicks(key(QStringLiteral("edit-name")), QStringLiteral("Ana"));
    QTest::keyClick(key(QStringLiteral("edit-name")), Qt::Key_Return);
    auto* error = key<QLabel>(QStringLiteral("edit-id-error"));
    ASSERT_TRUE(error && error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("It has 9 digits."));
    // Beside it, how many there are: eight typed do not read as nine.
    auto* typed = key<QLabel>(QStringLiteral("edit-id-typed"));
    ASSERT_TRUE(typed && typed->isVisible());
    EXPECT_EQ(typed->text(), QStringLiteral("8 typed so far."));
    EXPECT_EQ(id->accessibleDescription(), QStringLiteral("It has 9 digits. 8 typed so far."));
    EXPECT_TRUE(store->contacts().isEmpty());
    QTest::keyClicks(id, QStringLiteral("9"));
    EXPECT_TRUE(error->isVisible()); // stays until the dialog closes
    EXPECT_EQ(typed->text(), QStringLiteral("9 typed so far."));
    key<QPushButton>(QStringLiteral("edit-save"))->click();
    test::settle();
    EXPECT_FALSE(key(QStringLiteral("edit-id")));
    ASSERT_EQ(store->contacts().size(), 1);
    EXPECT_EQ(store->contacts()[0], contact("123456789", QStringLiteral("Ana")));
}

TEST_F(ContactsTest, editingAContactWhoseNameWasOnlyReportedStoresNoUserName)
{
    store->saveContact(contact("482913605", {}, {}, false, QStringLiteral("DESKTOP-7Q2"), clock.now()));
    open();
    QMenu* menu = key<QToolButton>(QStringLiteral("contact-menu-482913605"))->menu();
    menu->findChild<QAction*>(QStringLiteral("contact-edit"))->trigger();
    auto* id = key<QLineEdit>(QStringLiteral("edit-id"));
    EXPECT_FALSE(id->isEnabled());
    EXPECT_EQ(id->text(), QStringLiteral("482 913 605"));
    auto* name = key<QLineEdit>(QStringLiteral("edit-name"));
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(name->text(), QStringLiteral("DESKTOP-7Q2"));
    QTest::keyClick(name, Qt::Key_Return);
    test::settle();
    ASSERT_EQ(store->contacts().size(), 1);
    EXPECT_EQ(store->contacts()[0].name, std::nullopt);
    EXPECT_EQ(store->contacts()[0].host, QStringLiteral("DESKTOP-7Q2"));
}

TEST_F(ContactsTest, addingAnExistingNumberReplacesIt)
{
    store->saveContact(contact("482913605", {}, {}, true, QStringLiteral("MAC"), clock.now()));
    open();
    key<QToolButton>(QStringLiteral("contact-add"))->click();
    QTest::keyClicks(key(QStringLiteral("edit-id")), QStringLiteral("482913605"));
    key<QPushButton>(QStringLiteral("edit-save"))->click();
    test::settle();
    ASSERT_EQ(store->contacts().size(), 1);
    EXPECT_EQ(store->contacts()[0], contact("482913605"));
}

TEST_F(ContactsTest, addingPrefillsTheFolderBeingViewed)
{
    store->saveContact(contact("111111111", {}, QStringLiteral("Work")));
    store->saveContact(contact("222222222"));
    open();
    struct Case {
        const char* chip;
        const char* folder;
    } cases[] = {{"chip-folder-Work", "Work"}, {"chip-none", ""}, {"chip-all", ""}};
    for (const Case& c : cases) {
        chooseChip(QLatin1String(c.chip));
        key<QToolButton>(QStringLiteral("contact-add"))->click();
        auto* folder = key<QLineEdit>(QStringLiteral("edit-folder"));
        EXPECT_EQ(folder->text(), QLatin1String(c.folder)) << c.chip;
        // A folder chip fills the field; Escape closes without saving.
        key<QToolButton>(QStringLiteral("editor-chip-Work"))->click();
        EXPECT_EQ(folder->text(), QStringLiteral("Work"));
        QTest::keyClick(folder, Qt::Key_Escape);
        test::settle();
        EXPECT_FALSE(key(QStringLiteral("edit-folder")));
    }
    EXPECT_EQ(store->contacts().size(), 2);
}

TEST_F(ContactsTest, clickOutsideClosesWithoutSaving)
{
    open();
    key<QToolButton>(QStringLiteral("contact-add"))->click();
    QTest::keyClicks(key(QStringLiteral("edit-id")), QStringLiteral("123456789"));
    QWidget* barrier = key(QStringLiteral("contact-editor"));
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    test::settle();
    EXPECT_FALSE(key(QStringLiteral("edit-id")));
    EXPECT_TRUE(store->contacts().isEmpty());
}

TEST_F(ContactsTest, tabStaysInsideTheEditor)
{
    open();
    key<QToolButton>(QStringLiteral("contact-add"))->click();
    QWidget* editor = key(QStringLiteral("contact-editor"));
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(editor->isAncestorOf(QApplication::focusWidget())) << i;
    }
}

TEST_F(ContactsTest, veryLongNamesAndFoldersStayOnOneLine)
{
    const QString longName(300, u'W');
    const QString longFolder(40, u'F');
    store->saveContact(contact("111111111", longName, longFolder));
    open();
    QWidget* row = key(QStringLiteral("contact-111111111"));
    EXPECT_LE(row->width(), list()->width());
    EXPECT_TRUE(key(QStringLiteral("contact-connect-111111111"))->isVisible());
    auto* chip = key<QToolButton>(QStringLiteral("chip-folder-") + longFolder);
    EXPECT_NE(chip->text(), longFolder); // cut with an ellipsis
    EXPECT_EQ(chip->accessibleName(), longFolder);
}

} // namespace
} // namespace nevlor
