#include "app/l10n/app_localizations_en.h"
#include "app/l10n/app_localizations_pt.h"
#include "app/l10n/app_texts_list.h"

#include <QSet>

#include <functional>

#include <gtest/gtest.h>

namespace nevlor {
namespace {

const AppLocalizationsEn en;
const AppLocalizationsPt pt;

TEST(Texts, EveryTextExistsInBothLanguages)
{
    for (const TextAccessor& a : allTexts()) {
        const QString english = a.text(en);
        const QString portuguese = a.text(pt);
        EXPECT_FALSE(english.trimmed().isEmpty()) << a.name;
        EXPECT_FALSE(portuguese.trimmed().isEmpty()) << a.name;
        if (a.sameInEveryLanguage)
            EXPECT_EQ(english, portuguese) << a.name;
        else
            EXPECT_NE(english, portuguese) << a.name << ": " << english.toStdString();
    }
}

TEST(Texts, PhaseTextFollowsThePhaseOrder)
{
    const Phase phases[] = {
        Phase::connecting,       Phase::serverDown,     Phase::ready,       Phase::invalidNumber,
        Phase::waiting,          Phase::requested,      Phase::viewing,     Phase::sharing,
        Phase::declinedByPeer,   Phase::declinedByMe,   Phase::peerOffline, Phase::captureFailed,
        Phase::connectionFailed, Phase::systemDeclined,
    };
    for (const AppLocalizations* texts :
         {static_cast<const AppLocalizations*>(&en), static_cast<const AppLocalizations*>(&pt)}) {
        QSet<QString> seen;
        for (Phase phase : phases) {
            const QString text = phaseText(*texts, phase);
            EXPECT_FALSE(text.isEmpty());
            seen.insert(text);
        }
        EXPECT_EQ(seen.size(), 14) << "two phases share a status text";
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
         "Requests from these numbers are declined on their own. A report also reaches the people who run the "
         "Nevlor server, when that server takes reports. If you were scammed, call your bank and the police.",
         "Pedidos destes números são recusados sozinhos. A denúncia também chega a quem mantém o servidor do "
         "Nevlor, quando esse servidor recebe denúncias. Se você caiu em um golpe, ligue para o seu banco e para a "
         "polícia."},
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
