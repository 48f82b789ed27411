// The page's texts in English and Portuguese. Where the app says the same thing, the text is the app's,
// under the app's name for it, with its {placeholders} (a test holds the two to the same words).
export const texts = {
  en: {
    appTitle: "Nevlor",
    languageMenu: "Language",
    accessTitle: "Access another computer",
    accessText: "Type the 9 digits the other person sees on their screen.",
    accessNumberLabel: "The other computer's number",
    connectButton: "Connect",
    nameLabel: "Your name",
    nameHelp: "The other person sees it, marked as not verified.",
    pageNumberTitle: "This browser",
    phaseConnecting: "Connecting to the Nevlor server…",
    phaseServerDown: "No connection to the Nevlor server. Trying again on its own.",
    phaseReady: "Ready to connect",
    accessEndedHere: "You ended the access from this computer.",
    accessEndedByPeer: "The other person ended the access.",
    accessEndedConnection: "The access ended: the connection with the other computer failed.",
    phaseInvalidNumber: "Check the number: it has 9 digits and can't be this computer's own.",
    phaseWaiting: "Waiting for the other person to accept…",
    phaseViewing: "Connected",
    phaseDeclinedByPeer: "The other person declined or did not answer.",
    phasePeerOffline: "That number is not online. Ask the person to open Nevlor.",
    phaseNoWebRtc: "This browser cannot show another screen (it has no WebRTC). Open the page in a current browser.",
    remoteTitle: "You are on {who}",
    endButton: "End",
    fullScreen: "Full screen",
    sasCode: "Code {groupedCode}",
    sasCheck: "Check that the code is the same on the other screen",
    keysRemote: "Keys go to the other computer. Ctrl+Alt+Shift together give them back here.",
    keysLocal: "Click the picture, or reach it with Tab, to type on the other computer.",
  },
  pt: {
    appTitle: "Nevlor",
    languageMenu: "Idioma",
    accessTitle: "Acessar outro computador",
    accessText: "Digite os 9 números que aparecem na tela da outra pessoa.",
    accessNumberLabel: "Número do outro computador",
    connectButton: "Acessar",
    nameLabel: "Seu nome",
    nameHelp: "A outra pessoa vê o nome, marcado como sem verificação.",
    pageNumberTitle: "Este navegador",
    phaseConnecting: "Conectando ao servidor do Nevlor…",
    phaseServerDown: "Sem conexão com o servidor do Nevlor. Tentando de novo sozinho.",
    phaseReady: "Pronto para conectar",
    accessEndedHere: "Você encerrou o acesso neste computador.",
    accessEndedByPeer: "A outra pessoa encerrou o acesso.",
    accessEndedConnection: "O acesso terminou: a conexão com o outro computador falhou.",
    phaseInvalidNumber: "Confira o número: são 9 dígitos e não pode ser o deste computador.",
    phaseWaiting: "Aguardando a outra pessoa aceitar…",
    phaseViewing: "Conectado",
    phaseDeclinedByPeer: "A outra pessoa recusou ou não respondeu.",
    phasePeerOffline: "Esse número não está online. Peça para a pessoa abrir o Nevlor.",
    phaseNoWebRtc: "Este navegador não consegue mostrar outra tela (não tem WebRTC). Abra a página num navegador atual.",
    remoteTitle: "Você está em {who}",
    endButton: "Encerrar",
    fullScreen: "Tela cheia",
    sasCode: "Código {groupedCode}",
    sasCheck: "Confira se o código é igual na outra tela",
    keysRemote: "As teclas vão para o outro computador. Ctrl+Alt+Shift juntos devolvem o teclado aqui.",
    keysLocal: "Clique na imagem, ou chegue nela com Tab, para digitar no outro computador.",
  },
};

// The first of the browser's languages that the page has, else English.
export function browserLanguage(languages) {
  for (const tag of languages || []) {
    const base = String(tag).toLowerCase().split("-")[0];
    if (base in texts) return base;
  }
  return "en";
}
