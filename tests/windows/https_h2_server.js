// An HTTPS server for the Windows tests, run by Node.js on Wine's Linux side: HTTP/2 where the client's ALPN asks
// for it, HTTP/1.1 otherwise. Every answer, 100 ms late so that requests overlap, tells the protocol the request
// came over and which TLS connection carried it. Usage: node https_h2_server.js FOLDER, where FOLDER holds
// key.pem and cert.pem. It writes FOLDER/server.txt (the port on one line, then the certificate) and ends when
// that file is removed, or after two minutes: Wine gives a Linux process no pipe back to the Windows test.
'use strict';
const fs = require('fs');
const http2 = require('http2');
const path = require('path');

const folder = process.argv[2];
const key = fs.readFileSync(path.join(folder, 'key.pem'));
const cert = fs.readFileSync(path.join(folder, 'cert.pem'));
fs.rmSync(path.join(folder, 'key.pem'));

let connections = 0;
const server = http2.createSecureServer({key, cert, allowHTTP1: true}, (req, res) => {
  const answer = JSON.stringify({http: req.httpVersion, connection: req.socket.connectionNumber});
  setTimeout(() => {
    res.setHeader('content-type', 'application/json');
    res.end(answer);
  }, 100);
});
server.on('secureConnection', (socket) => { socket.connectionNumber = ++connections; });
const told = path.join(folder, 'server.txt');
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(told + '.part', `${server.address().port}\n${cert}`);
  fs.renameSync(told + '.part', told);
  setInterval(() => { if (!fs.existsSync(told)) process.exit(0); }, 200);
});
setTimeout(() => process.exit(0), 120000).unref();
