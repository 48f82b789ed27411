#include "app/l10n/app_localizations_pt.h"

namespace nevlor {

using T = AppLocalizationsPt;

QString T::languageCode() const { return QStringLiteral("pt"); }

QString T::appTitle() const { return QStringLiteral("Nevlor"); }
QString T::stripLostNotice() const
{
    return QStringLiteral("Acesso encerrado: a faixa de aviso saiu da tela, e ninguém fica conectado sem ela.");
}

QString T::phaseConnecting() const { return QStringLiteral("Conectando ao servidor do Nevlor…"); }
QString T::phaseServerDown() const
{
    return QStringLiteral("Sem conexão com o servidor do Nevlor. Tentando de novo sozinho.");
}
QString T::phaseReady() const { return QStringLiteral("Pronto para conectar"); }
QString T::phaseInvalidNumber() const
{
    return QStringLiteral("Confira o número: são 9 dígitos e não pode ser o deste computador.");
}
QString T::phaseWaiting() const { return QStringLiteral("Aguardando a outra pessoa aceitar…"); }
QString T::phaseRequested() const { return QStringLiteral("Alguém está pedindo acesso"); }
QString T::phaseViewing() const { return QStringLiteral("Conectado"); }
QString T::phaseSharing() const { return QStringLiteral("Compartilhando esta tela"); }
QString T::phaseDeclinedByPeer() const { return QStringLiteral("A outra pessoa recusou ou não respondeu."); }
QString T::phaseDeclinedByMe() const { return QStringLiteral("O pedido foi recusado."); }
QString T::phasePeerOffline() const
{
    return QStringLiteral("Esse número não está online. Peça para a pessoa abrir o Nevlor.");
}
QString T::phaseCaptureFailed() const
{
    return QStringLiteral("Não deu para mostrar a sua tela. Feche o Nevlor, abra de novo e tente outra vez.");
}

QString T::setupBanner() const { return QStringLiteral("Configure este computador para receber acesso"); }
QString T::setupButton() const { return QStringLiteral("Configurar"); }
QString T::accessTitle() const { return QStringLiteral("Acessar outro computador"); }
QString T::accessText() const { return QStringLiteral("Digite os 9 números que aparecem na tela da outra pessoa."); }
QString T::accessNumberLabel() const { return QStringLiteral("Número do outro computador"); }
QString T::numberHint() const { return QStringLiteral("000 000 000"); }
QString T::connectButton() const { return QStringLiteral("Acessar"); }
QString T::blockedHeading() const { return QStringLiteral("Bloqueados neste computador"); }
QString T::blockedExplanation() const
{
    return QStringLiteral("Pedidos destes números são recusados sozinhos. A denúncia ainda não é enviada a ninguém: "
                          "o Nevlor não tem esse canal por enquanto. Se você caiu em um golpe, ligue para o seu "
                          "banco e para a polícia.");
}
QString T::unblockButton() const { return QStringLiteral("Desbloquear"); }
QString T::footerNotSetUp() const
{
    return QStringLiteral("Online. Falta configurar este computador para receber acesso.");
}
QString T::permissionsButton() const { return QStringLiteral("Permissões"); }
QString T::languageMenu() const { return QStringLiteral("Idioma"); }
QString T::languageSystem() const { return QStringLiteral("Igual ao do sistema"); }
QString T::languagePortuguese() const { return QStringLiteral("Português (Brasil)"); }
QString T::languageEnglish() const { return QStringLiteral("English (US)"); }

QString T::contactsTitle() const { return QStringLiteral("Contatos"); }
QString T::contactsSearchHint() const { return QStringLiteral("Buscar nome ou número"); }
QString T::filterTooltip() const { return QStringLiteral("Filtrar"); }
QString T::filterAllSystems() const { return QStringLiteral("Todos os sistemas"); }
QString T::systemWindows() const { return QStringLiteral("Windows"); }
QString T::systemMac() const { return QStringLiteral("Mac"); }
QString T::filterOnlineOnly() const { return QStringLiteral("Só os on-line"); }
QString T::addContact() const { return QStringLiteral("Adicionar contato"); }
QString T::chipAll() const { return QStringLiteral("Todos"); }
QString T::chipNoFolder() const { return QStringLiteral("Sem pasta"); }
QString T::folderMenuTooltip() const { return QStringLiteral("Opções da pasta"); }
QString T::renameFolder() const { return QStringLiteral("Renomear pasta"); }
QString T::ungroupFolder() const { return QStringLiteral("Desfazer pasta"); }
QString T::contactsEmpty() const
{
    return QStringLiteral("Os computadores que você acessar entram aqui sozinhos. Você também pode acrescentar um "
                          "pelo número.");
}
QString T::contactsNoMatch() const { return QStringLiteral("Nenhum contato com esse filtro."); }
QString T::detailsSeparator() const { return QStringLiteral("  ·  "); }
QString T::lastAccess(const QString& date) const { return QStringLiteral("Último acesso: ") + date; }
QString T::statusOnline() const { return QStringLiteral("On-line"); }
QString T::statusOffline() const { return QStringLiteral("Off-line"); }
QString T::moreOptions() const { return QStringLiteral("Mais opções"); }
QString T::editNameAndFolder() const { return QStringLiteral("Editar nome e pasta"); }
QString T::removeContact() const { return QStringLiteral("Remover"); }

QString T::editorNumberLabel() const { return QStringLiteral("Número do computador"); }
QString T::editorNumberError() const { return QStringLiteral("São 9 números."); }
QString T::editorNameLabel() const { return QStringLiteral("Nome"); }
QString T::folderLabel() const { return QStringLiteral("Pasta"); }
QString T::editorFolderHelp() const { return QStringLiteral("Escreva um nome novo para criar a pasta."); }
QString T::cancelButton() const { return QStringLiteral("Cancelar"); }
QString T::saveButton() const { return QStringLiteral("Salvar"); }

QString T::myNumberTitle() const { return QStringLiteral("Este computador"); }
QString T::myNumberText() const
{
    return QStringLiteral("Passe este número para quem vai te ajudar. Ninguém entra sem você aceitar.");
}
QString T::myNumberNotSetUp() const
{
    return QStringLiteral("Falta configurar para receber acesso. Até lá, a outra pessoa não consegue te ajudar por "
                          "aqui.");
}
QString T::myNumberFixIt() const { return QStringLiteral("Corrigir"); }
QString T::copyNumber() const { return QStringLiteral("Copiar número"); }
QString T::copied() const { return QStringLiteral("Copiado"); }

QString T::requestWarning() const { return QStringLiteral("Ninguém do banco ou da polícia pede acesso remoto"); }
QString T::requestWarningDetail() const
{
    return QStringLiteral("Se foi uma ligação ou mensagem que trouxe você até aqui, recuse.");
}
QString T::requestHeadline(const QString& who) const { return who + QStringLiteral(" quer acessar este computador"); }
QString T::requestNumberLine(const QString& groupedNumber) const { return QStringLiteral("Número ") + groupedNumber; }
QString T::requestNameNotVerified() const
{
    return QStringLiteral("Nome informado pelo outro computador, sem verificação");
}
QString T::requestCanHeading() const { return QStringLiteral("Se você aceitar, essa pessoa vai poder:"); }
QString T::requestCanSee() const { return QStringLiteral("Ver tudo o que está na sua tela"); }
QString T::requestCanControl() const { return QStringLiteral("Usar o seu mouse e o seu teclado"); }
QString T::requestHowToEnd() const
{
    return QStringLiteral("Você encerra quando quiser, na faixa que fica no alto da tela.");
}
QString T::requestCannotShare() const { return QStringLiteral("Falta deixar a outra pessoa ver a sua tela."); }
QString T::requestCountdown(int seconds) const
{
    return QStringLiteral("Recusa sozinho em ") + QString::number(seconds) + QStringLiteral(" s");
}
QString T::declineButton() const { return QStringLiteral("Recusar"); }
QString T::acceptButton() const { return QStringLiteral("Aceitar"); }
QString T::reportButton() const { return QStringLiteral("Denunciar"); }
QString T::reportTooltip() const
{
    return QStringLiteral("Interrompe o acesso e bloqueia este número neste computador");
}

QString T::sasCode(const QString& groupedCode) const { return QStringLiteral("Código ") + groupedCode; }
QString T::sasCheck() const { return QStringLiteral("Confira se o código é igual na outra tela"); }

QString T::stripConnected(const QString& name) const { return name + QStringLiteral(" está conectado"); }
QString T::stripNumberLine(const QString& groupedNumber) const
{
    return groupedNumber + QStringLiteral(", nome não verificado. Vê a tela e usa o mouse.");
}
QString T::endButton() const { return QStringLiteral("Encerrar"); }

QString T::remoteTitle(const QString& who) const { return QStringLiteral("Você está em ") + who; }

QString T::welcomeTitle() const { return QStringLiteral("Boas-vindas ao Nevlor"); }
QString T::welcomeBody() const
{
    return QStringLiteral("Ajude ou receba ajuda de longe, sempre com um sim de quem está no computador.");
}
QString T::welcomeStart() const { return QStringLiteral("Começar"); }
QString T::skipButton() const { return QStringLiteral("Pular"); }
QString T::permDoneTitle() const { return QStringLiteral("Tudo certo!"); }
QString T::permDoneBody() const { return QStringLiteral("Este Mac já pode receber ajuda, sempre com o seu sim."); }
QString T::permStep(int number, int total) const
{
    return QStringLiteral("Passo ") + QString::number(number) + QStringLiteral(" de ") + QString::number(total);
}
QString T::permScreenTitle() const { return QStringLiteral("Deixe a outra pessoa ver a sua tela"); }
QString T::permAccessibilityTitle() const { return QStringLiteral("Deixe a outra pessoa usar o mouse e o teclado"); }
QString T::permBodyNotOpened() const { return QStringLiteral("Clique em Permitir. O lugar certo abre sozinho."); }
QString T::permBodyOpened() const
{
    return QStringLiteral("Ligue a chave do Nevlor na janela que abriu. Depois disso, tudo continua sozinho.");
}
QString T::permAllow() const { return QStringLiteral("Permitir"); }
QString T::permOpenAgain() const { return QStringLiteral("Abrir de novo"); }
QString T::permGuideTitle() const { return QStringLiteral("Ligue a chave do Nevlor"); }
QString T::permGuideHint() const
{
    return QStringLiteral("O Mac pode pedir a sua senha. Não achou o Nevlor na lista? Arraste este ícone para lá.");
}
QString T::winHeading() const { return QStringLiteral("Como o Nevlor funciona neste Windows"); }
QString T::winIntro() const
{
    return QStringLiteral("O Windows não pede nenhuma permissão. Vale saber isto antes de começar.");
}
QString T::winContinue() const { return QStringLiteral("Continuar"); }
QString T::winInstalledTitle() const { return QStringLiteral("Instalado neste computador"); }
QString T::winNotInstalledTitle() const { return QStringLiteral("Rodando sem instalar"); }
QString T::winRunBody() const
{
    return QStringLiteral("Funciona com você na frente do computador. Quando o Windows pede a senha de administrador, "
                          "quem acessa vê a tela preta.");
}
QString T::winElevatedTitle() const { return QStringLiteral("Aberto como administrador"); }
QString T::winElevatedBody() const
{
    return QStringLiteral("A outra pessoa consegue usar todos os programas, inclusive os abertos como administrador.");
}
QString T::winRegularUserTitle() const { return QStringLiteral("Aberto como usuário comum"); }
QString T::winRegularUserBody() const
{
    return QStringLiteral("É o recomendado. Em programas abertos como administrador, o mouse e o teclado da outra "
                          "pessoa não funcionam.");
}
QString T::winFirewallTitle() const { return QStringLiteral("Firewall do Windows"); }
QString T::winFirewallBody() const
{
    return QStringLiteral("Na primeira conexão, o Windows pode perguntar sobre a rede. Clique em Permitir.");
}
QString T::tagAllGood() const { return QStringLiteral("Tudo certo"); }
QString T::tagGoodToKnow() const { return QStringLiteral("Bom saber"); }

} // namespace nevlor
