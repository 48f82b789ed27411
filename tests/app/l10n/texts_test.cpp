#include "app/l10n/app_localizations_en.h"
#include "app/l10n/app_localizations_pt.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <functional>

#include <gtest/gtest.h>

namespace nevlor {
namespace {

struct Accessor {
    const char* name;
    std::function<QString(const AppLocalizations&)> text;
    bool sameInBothLanguages; // system names, language names, the number hint, separators
};

// Every text accessor, called with sample values where the text embeds one.
const std::vector<Accessor>& accessors()
{
    static const std::vector<Accessor> all = {
        {"appTitle", [](const AppLocalizations& t) { return t.appTitle(); }, true},
        {"stripLostNotice", [](const AppLocalizations& t) { return t.stripLostNotice(); }, false},
        {"phaseConnecting", [](const AppLocalizations& t) { return t.phaseConnecting(); }, false},
        {"phaseServerDown", [](const AppLocalizations& t) { return t.phaseServerDown(); }, false},
        {"phaseReady", [](const AppLocalizations& t) { return t.phaseReady(); }, false},
        {"phaseInvalidNumber", [](const AppLocalizations& t) { return t.phaseInvalidNumber(); }, false},
        {"phaseWaiting", [](const AppLocalizations& t) { return t.phaseWaiting(); }, false},
        {"phaseRequested", [](const AppLocalizations& t) { return t.phaseRequested(); }, false},
        {"phaseViewing", [](const AppLocalizations& t) { return t.phaseViewing(); }, false},
        {"phaseSharing", [](const AppLocalizations& t) { return t.phaseSharing(); }, false},
        {"phaseDeclinedByPeer", [](const AppLocalizations& t) { return t.phaseDeclinedByPeer(); }, false},
        {"phaseDeclinedByMe", [](const AppLocalizations& t) { return t.phaseDeclinedByMe(); }, false},
        {"phasePeerOffline", [](const AppLocalizations& t) { return t.phasePeerOffline(); }, false},
        {"phaseCaptureFailed", [](const AppLocalizations& t) { return t.phaseCaptureFailed(); }, false},
        {"setupBanner", [](const AppLocalizations& t) { return t.setupBanner(); }, false},
        {"setupButton", [](const AppLocalizations& t) { return t.setupButton(); }, false},
        {"accessTitle", [](const AppLocalizations& t) { return t.accessTitle(); }, false},
        {"accessText", [](const AppLocalizations& t) { return t.accessText(); }, false},
        {"accessNumberLabel", [](const AppLocalizations& t) { return t.accessNumberLabel(); }, false},
        {"numberHint", [](const AppLocalizations& t) { return t.numberHint(); }, true},
        {"connectButton", [](const AppLocalizations& t) { return t.connectButton(); }, false},
        {"blockedHeading", [](const AppLocalizations& t) { return t.blockedHeading(); }, false},
        {"blockedExplanation", [](const AppLocalizations& t) { return t.blockedExplanation(); }, false},
        {"unblockButton", [](const AppLocalizations& t) { return t.unblockButton(); }, false},
        {"footerNotSetUp", [](const AppLocalizations& t) { return t.footerNotSetUp(); }, false},
        {"permissionsButton", [](const AppLocalizations& t) { return t.permissionsButton(); }, false},
        {"languageMenu", [](const AppLocalizations& t) { return t.languageMenu(); }, false},
        {"languageSystem", [](const AppLocalizations& t) { return t.languageSystem(); }, false},
        {"languagePortuguese", [](const AppLocalizations& t) { return t.languagePortuguese(); }, true},
        {"languageEnglish", [](const AppLocalizations& t) { return t.languageEnglish(); }, true},
        {"contactsTitle", [](const AppLocalizations& t) { return t.contactsTitle(); }, false},
        {"contactsSearchHint", [](const AppLocalizations& t) { return t.contactsSearchHint(); }, false},
        {"filterTooltip", [](const AppLocalizations& t) { return t.filterTooltip(); }, false},
        {"filterAllSystems", [](const AppLocalizations& t) { return t.filterAllSystems(); }, false},
        {"systemWindows", [](const AppLocalizations& t) { return t.systemWindows(); }, true},
        {"systemMac", [](const AppLocalizations& t) { return t.systemMac(); }, true},
        {"filterOnlineOnly", [](const AppLocalizations& t) { return t.filterOnlineOnly(); }, false},
        {"addContact", [](const AppLocalizations& t) { return t.addContact(); }, false},
        {"chipAll", [](const AppLocalizations& t) { return t.chipAll(); }, false},
        {"chipNoFolder", [](const AppLocalizations& t) { return t.chipNoFolder(); }, false},
        {"folderMenuTooltip", [](const AppLocalizations& t) { return t.folderMenuTooltip(); }, false},
        {"renameFolder", [](const AppLocalizations& t) { return t.renameFolder(); }, false},
        {"ungroupFolder", [](const AppLocalizations& t) { return t.ungroupFolder(); }, false},
        {"contactsEmpty", [](const AppLocalizations& t) { return t.contactsEmpty(); }, false},
        {"contactsNoMatch", [](const AppLocalizations& t) { return t.contactsNoMatch(); }, false},
        {"detailsSeparator", [](const AppLocalizations& t) { return t.detailsSeparator(); }, true},
        {"lastAccess", [](const AppLocalizations& t) { return t.lastAccess(QStringLiteral("Mar 7")); }, false},
        {"statusOnline", [](const AppLocalizations& t) { return t.statusOnline(); }, false},
        {"statusOffline", [](const AppLocalizations& t) { return t.statusOffline(); }, false},
        {"moreOptions", [](const AppLocalizations& t) { return t.moreOptions(); }, false},
        {"editNameAndFolder", [](const AppLocalizations& t) { return t.editNameAndFolder(); }, false},
        {"removeContact", [](const AppLocalizations& t) { return t.removeContact(); }, false},
        {"editorNumberLabel", [](const AppLocalizations& t) { return t.editorNumberLabel(); }, false},
        {"editorNumberError", [](const AppLocalizations& t) { return t.editorNumberError(); }, false},
        {"editorNameLabel", [](const AppLocalizations& t) { return t.editorNameLabel(); }, false},
        {"folderLabel", [](const AppLocalizations& t) { return t.folderLabel(); }, false},
        {"editorFolderHelp", [](const AppLocalizations& t) { return t.editorFolderHelp(); }, false},
        {"cancelButton", [](const AppLocalizations& t) { return t.cancelButton(); }, false},
        {"saveButton", [](const AppLocalizations& t) { return t.saveButton(); }, false},
        {"myNumberTitle", [](const AppLocalizations& t) { return t.myNumberTitle(); }, false},
        {"myNumberText", [](const AppLocalizations& t) { return t.myNumberText(); }, false},
        {"myNumberNotSetUp", [](const AppLocalizations& t) { return t.myNumberNotSetUp(); }, false},
        {"myNumberFixIt", [](const AppLocalizations& t) { return t.myNumberFixIt(); }, false},
        {"copyNumber", [](const AppLocalizations& t) { return t.copyNumber(); }, false},
        {"copied", [](const AppLocalizations& t) { return t.copied(); }, false},
        {"requestWarning", [](const AppLocalizations& t) { return t.requestWarning(); }, false},
        {"requestWarningDetail", [](const AppLocalizations& t) { return t.requestWarningDetail(); }, false},
        {"requestHeadline", [](const AppLocalizations& t) { return t.requestHeadline(QStringLiteral("Ana")); }, false},
        {"requestNumberLine",
         [](const AppLocalizations& t) { return t.requestNumberLine(QStringLiteral("123 456 789")); }, false},
        {"requestNameNotVerified", [](const AppLocalizations& t) { return t.requestNameNotVerified(); }, false},
        {"requestCanHeading", [](const AppLocalizations& t) { return t.requestCanHeading(); }, false},
        {"requestCanSee", [](const AppLocalizations& t) { return t.requestCanSee(); }, false},
        {"requestCanControl", [](const AppLocalizations& t) { return t.requestCanControl(); }, false},
        {"requestHowToEnd", [](const AppLocalizations& t) { return t.requestHowToEnd(); }, false},
        {"requestCannotShare", [](const AppLocalizations& t) { return t.requestCannotShare(); }, false},
        {"requestCountdown", [](const AppLocalizations& t) { return t.requestCountdown(60); }, false},
        {"declineButton", [](const AppLocalizations& t) { return t.declineButton(); }, false},
        {"acceptButton", [](const AppLocalizations& t) { return t.acceptButton(); }, false},
        {"reportButton", [](const AppLocalizations& t) { return t.reportButton(); }, false},
        {"reportTooltip", [](const AppLocalizations& t) { return t.reportTooltip(); }, false},
        {"sasCode", [](const AppLocalizations& t) { return t.sasCode(QStringLiteral("042 917")); }, false},
        {"sasCheck", [](const AppLocalizations& t) { return t.sasCheck(); }, false},
        {"stripConnected", [](const AppLocalizations& t) { return t.stripConnected(QStringLiteral("Ana")); }, false},
        {"stripNumberLine", [](const AppLocalizations& t) { return t.stripNumberLine(QStringLiteral("123 456 789")); },
         false},
        {"endButton", [](const AppLocalizations& t) { return t.endButton(); }, false},
        {"remoteTitle", [](const AppLocalizations& t) { return t.remoteTitle(QStringLiteral("Ana")); }, false},
        {"welcomeTitle", [](const AppLocalizations& t) { return t.welcomeTitle(); }, false},
        {"welcomeBody", [](const AppLocalizations& t) { return t.welcomeBody(); }, false},
        {"welcomeStart", [](const AppLocalizations& t) { return t.welcomeStart(); }, false},
        {"skipButton", [](const AppLocalizations& t) { return t.skipButton(); }, false},
        {"permDoneTitle", [](const AppLocalizations& t) { return t.permDoneTitle(); }, false},
        {"permDoneBody", [](const AppLocalizations& t) { return t.permDoneBody(); }, false},
        {"permStep", [](const AppLocalizations& t) { return t.permStep(1, 2); }, false},
        {"permScreenTitle", [](const AppLocalizations& t) { return t.permScreenTitle(); }, false},
        {"permAccessibilityTitle", [](const AppLocalizations& t) { return t.permAccessibilityTitle(); }, false},
        {"permBodyNotOpened", [](const AppLocalizations& t) { return t.permBodyNotOpened(); }, false},
        {"permBodyOpened", [](const AppLocalizations& t) { return t.permBodyOpened(); }, false},
        {"permAllow", [](const AppLocalizations& t) { return t.permAllow(); }, false},
        {"permOpenAgain", [](const AppLocalizations& t) { return t.permOpenAgain(); }, false},
        {"permGuideTitle", [](const AppLocalizations& t) { return t.permGuideTitle(); }, false},
        {"permGuideHint", [](const AppLocalizations& t) { return t.permGuideHint(); }, false},
        {"winHeading", [](const AppLocalizations& t) { return t.winHeading(); }, false},
        {"winIntro", [](const AppLocalizations& t) { return t.winIntro(); }, false},
        {"winContinue", [](const AppLocalizations& t) { return t.winContinue(); }, false},
        {"winInstalledTitle", [](const AppLocalizations& t) { return t.winInstalledTitle(); }, false},
        {"winNotInstalledTitle", [](const AppLocalizations& t) { return t.winNotInstalledTitle(); }, false},
        {"winRunBody", [](const AppLocalizations& t) { return t.winRunBody(); }, false},
        {"winElevatedTitle", [](const AppLocalizations& t) { return t.winElevatedTitle(); }, false},
        {"winElevatedBody", [](const AppLocalizations& t) { return t.winElevatedBody(); }, false},
        {"winRegularUserTitle", [](const AppLocalizations& t) { return t.winRegularUserTitle(); }, false},
        {"winRegularUserBody", [](const AppLocalizations& t) { return t.winRegularUserBody(); }, false},
        {"winFirewallTitle", [](const AppLocalizations& t) { return t.winFirewallTitle(); }, false},
        {"winFirewallBody", [](const AppLocalizations& t) { return t.winFirewallBody(); }, false},
        {"tagAllGood", [](const AppLocalizations& t) { return t.tagAllGood(); }, false},
        {"tagGoodToKnow", [](const AppLocalizations& t) { return t.tagGoodToKnow(); }, false},
    };
    return all;
}

const AppLocalizationsEn en;
const AppLocalizationsPt pt;

TEST(Texts, TableCoversEveryAccessorOfTheInterface)
{
    QFile header(QStringLiteral(NEVLOR_L10N_HEADER));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly)) << NEVLOR_L10N_HEADER;
    const QString source = QString::fromUtf8(header.readAll());
    QSet<QString> declared;
    static const QRegularExpression accessor(QStringLiteral(R"(virtual QString (\w+)\([^)]*\) const = 0;)"));
    for (auto it = accessor.globalMatch(source); it.hasNext();)
        declared.insert(it.next().captured(1));
    declared.remove(QStringLiteral("languageCode"));

    QSet<QString> listed;
    for (const Accessor& a : accessors())
        listed.insert(QString::fromLatin1(a.name));
    EXPECT_EQ(declared - listed, QSet<QString>()) << "accessors missing from this test's table";
    EXPECT_EQ(listed - declared, QSet<QString>()) << "accessors in the table but not in the header";
}

TEST(Texts, EveryTextExistsInBothLanguages)
{
    for (const Accessor& a : accessors()) {
        const QString english = a.text(en);
        const QString portuguese = a.text(pt);
        EXPECT_FALSE(english.trimmed().isEmpty()) << a.name;
        EXPECT_FALSE(portuguese.trimmed().isEmpty()) << a.name;
        if (a.sameInBothLanguages)
            EXPECT_EQ(english, portuguese) << a.name;
        else
            EXPECT_NE(english, portuguese) << a.name << ": " << english.toStdString();
    }
}

TEST(Texts, PhaseTextFollowsThePhaseOrder)
{
    const Phase phases[] = {
        Phase::connecting,     Phase::serverDown,   Phase::ready,       Phase::invalidNumber,
        Phase::waiting,        Phase::requested,    Phase::viewing,     Phase::sharing,
        Phase::declinedByPeer, Phase::declinedByMe, Phase::peerOffline, Phase::captureFailed,
    };
    for (const AppLocalizations* texts :
         {static_cast<const AppLocalizations*>(&en), static_cast<const AppLocalizations*>(&pt)}) {
        QSet<QString> seen;
        for (Phase phase : phases) {
            const QString text = phaseText(*texts, phase);
            EXPECT_FALSE(text.isEmpty());
            seen.insert(text);
        }
        EXPECT_EQ(seen.size(), 12) << "two phases share a status text";
    }
    EXPECT_EQ(phaseText(en, Phase::connecting), QString::fromUtf8("Connecting to the Nevlor server…"));
    EXPECT_EQ(phaseText(pt, Phase::waiting), QString::fromUtf8("Aguardando a outra pessoa aceitar…"));
    EXPECT_EQ(phaseText(en, Phase::invalidNumber),
              "Check the number: it has 9 digits and can't be this computer's own.");
    EXPECT_EQ(phaseText(pt, Phase::captureFailed),
              QString::fromUtf8("Não deu para mostrar a sua tela. Feche o Nevlor, abra de novo e tente outra vez."));
}

struct Sample {
    std::function<QString(const AppLocalizations&)> text;
    const char* english;
    const char* portuguese;
};

// Texts whose exact characters matter: values placed inside, spaces kept at the joins,
// ellipses, apostrophes and accents.
TEST(Texts, SampleOfExactTexts)
{
    const Sample samples[] = {
        {[](const AppLocalizations& t) { return t.requestHeadline("123 456 789"); },
         "123 456 789 wants to access this computer", "123 456 789 quer acessar este computador"},
        {[](const AppLocalizations& t) { return t.requestNumberLine("123 456 789"); }, "Number 123 456 789",
         "Número 123 456 789"},
        {[](const AppLocalizations& t) { return t.requestCountdown(59); }, "Declines on its own in 59 s",
         "Recusa sozinho em 59 s"},
        {[](const AppLocalizations& t) { return t.sasCode("042 917"); }, "Code 042 917", "Código 042 917"},
        {[](const AppLocalizations& t) { return t.stripConnected("Ana"); }, "Ana is connected", "Ana está conectado"},
        {[](const AppLocalizations& t) { return t.stripNumberLine("123 456 789"); },
         "123 456 789, name not verified. Sees your screen and uses your mouse.",
         "123 456 789, nome não verificado. Vê a tela e usa o mouse."},
        {[](const AppLocalizations& t) { return t.remoteTitle("ana-pc"); }, "You are on ana-pc", "Você está em ana-pc"},
        {[](const AppLocalizations& t) { return t.lastAccess("Mar 7"); }, "Last access: Mar 7", "Último acesso: Mar 7"},
        {[](const AppLocalizations& t) { return t.permStep(2, 2); }, "Step 2 of 2", "Passo 2 de 2"},
        {[](const AppLocalizations& t) { return t.detailsSeparator(); }, "  ·  ", "  ·  "},
        {[](const AppLocalizations& t) { return t.accessNumberLabel(); }, "The other computer's number",
         "Número do outro computador"},
        {[](const AppLocalizations& t) { return t.filterOnlineOnly(); }, "Online only", "Só os on-line"},
        {[](const AppLocalizations& t) { return t.permDoneTitle(); }, "All set!", "Tudo certo!"},
        {[](const AppLocalizations& t) { return t.tagAllGood(); }, "All good", "Tudo certo"},
        {[](const AppLocalizations& t) { return t.languageSystem(); }, "Same as the system", "Igual ao do sistema"},
        {[](const AppLocalizations& t) { return t.languagePortuguese(); }, "Português (Brasil)", "Português (Brasil)"},
        {[](const AppLocalizations& t) { return t.stripLostNotice(); },
         "Access ended: the notice bar left the screen, and nobody stays connected without it.",
         "Acesso encerrado: a faixa de aviso saiu da tela, e ninguém fica conectado sem ela."},
        {[](const AppLocalizations& t) { return t.blockedExplanation(); },
         "Requests from these numbers are declined on their own. Reports are not sent to anyone yet: Nevlor has no "
         "channel for that so far. If you were scammed, call your bank and the police.",
         "Pedidos destes números são recusados sozinhos. A denúncia ainda não é enviada a ninguém: o Nevlor não tem "
         "esse canal por enquanto. Se você caiu em um golpe, ligue para o seu banco e para a polícia."},
        {[](const AppLocalizations& t) { return t.permGuideHint(); },
         "Your Mac may ask for your password. Can't find Nevlor in the list? Drag this icon there.",
         "O Mac pode pedir a sua senha. Não achou o Nevlor na lista? Arraste este ícone para lá."},
    };
    for (const Sample& s : samples) {
        EXPECT_EQ(s.text(en), QString::fromUtf8(s.english));
        EXPECT_EQ(s.text(pt), QString::fromUtf8(s.portuguese));
    }
}

} // namespace
} // namespace nevlor
