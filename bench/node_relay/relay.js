// A minimal signalling relay on Node's `ws` package, the reference the load benchmark compares
// nevlor-signal with. Same contract: "hello" binds a number, a message with "to" goes to that number's
// connection with "from" added, "offline" when nobody has it, "presence" answers.
//   node relay.js [--listen HOST:PORT]      prints "listening on HOST:PORT"
'use strict';
const { WebSocketServer } = require('ws');

const listenArg = process.argv.indexOf('--listen');
const listen = listenArg > 0 ? process.argv[listenArg + 1] : '127.0.0.1:0';
const colon = listen.lastIndexOf(':');
const host = listen.slice(0, colon);
const port = Number(listen.slice(colon + 1));
const numberRe = /^\d{9}$/;

const bound = new Map(); // number -> socket
const wss = new WebSocketServer({ host, port, maxPayload: 65536, perMessageDeflate: false });

wss.on('connection', (socket) => {
  let id = null;
  socket.on('message', (data, isBinary) => {
    if (isBinary) return;
    let message;
    try { message = JSON.parse(data.toString()); } catch { return; }
    if (message === null || typeof message !== 'object' || Array.isArray(message)) return;
    if (message.type === 'hello') {
      if (typeof message.id !== 'string' || !numberRe.test(message.id)) return;
      if (id !== null && bound.get(id) === socket) bound.delete(id);
      id = message.id;
      const older = bound.get(id);
      bound.set(id, socket);
      if (older && older !== socket) older.close(4000, 'replaced by a newer connection with the same number');
      return;
    }
    if (id === null) return;
    if (message.type === 'presence') {
      if (!Array.isArray(message.ids)) return;
      socket.send(JSON.stringify({ type: 'presence', ids: message.ids.slice(0, 100).filter((n) => typeof n === 'string' && bound.has(n)) }));
      return;
    }
    if (typeof message.to !== 'string' || !numberRe.test(message.to)) return;
    const target = bound.get(message.to);
    if (!target) {
      socket.send(JSON.stringify({ type: 'offline', id: message.to }));
      return;
    }
    delete message.from;
    message.from = id;
    target.send(JSON.stringify(message));
  });
  socket.on('close', () => {
    if (id !== null && bound.get(id) === socket) bound.delete(id);
  });
  socket.on('error', () => {});
});

wss.on('listening', () => {
  const address = wss.address();
  process.stdout.write(`listening on ${address.address}:${address.port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
