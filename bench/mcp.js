// The tool server's benchmarks, with their own local API (plain Node.js, no packages):
//   start-up   from starting `quorvel mcp` to the answer of initialize (median of 50 starts), beside starting a
//              do-nothing C program until it ends; both started and timed by bench/mcp_client.c, a small C client
//              built here with `cc`, since Node's own spawning takes about 10 ms
//   tools/list one answer in a started session (median of 500)
//   burst      50 tools/call sent at once, each answered by the API after 100 ms: until the last answer
//   sequential 1,000 overview calls over 250 domains, one after the other, against curl fetching the same
//              1,000 pages in one process over one kept-alive connection; three rounds of each, alternating, and
//              the ratio of their medians. The calls are made by the C client, as lean a reader of the answers
//              as curl is of the pages; with Node as the client (the figure in parentheses) Node's own reading
//              of 53 KB answers costs more than the server does. The CPU times are the server's and curl's.
// Usage: node bench/mcp.js path/to/quorvel      (prints a table; the targets are in the README)
'use strict';
const http = require('http');
const { spawn, execFile, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const quorvel = path.resolve(process.argv[2] || 'build/quorvel');

const domains = [];
for (let i = 0; i < 250; i++) domains.push({ domain: `bench-${i}.example.com`, receiving_ready: i % 2 === 0, sending_ready: false, banned: false, frozen: false, created_at: '2026-01-01T00:00:00Z' });
const page = Buffer.from(JSON.stringify({ data: domains, has_more: false }));
let connections = 0;

const server = http.createServer({ keepAlive: true }, (req, res) => {
  const send = () => { res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': page.length }); res.end(page); };
  if (req.url.startsWith('/slow/')) setTimeout(send, 100);
  else send();
});
server.keepAliveTimeout = 120000;
server.on('connection', () => connections++);

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// A running `quorvel mcp` with a line reader.
function startServer(env) {
  const child = spawn(quorvel, ['mcp'], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
  let buffer = '';
  const waiting = [];
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, end);
      buffer = buffer.slice(end + 1);
      waiting.shift()(line);
    }
  });
  const next = () => new Promise((resolve) => waiting.push(resolve));
  const send = (message) => child.stdin.write(JSON.stringify(message) + '\n');
  const request = (message) => { const p = next(); send(message); return p; };
  const stop = () => new Promise((resolve) => { child.on('close', resolve); child.stdin.end(); });
  return { child, next, send, request, stop };
}

const init = { jsonrpc: '2.0', id: 0, method: 'initialize', params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } };
const call = (id, name, args) => ({ jsonrpc: '2.0', id, method: 'tools/call', params: { name, arguments: args } });

async function main() {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  const config = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-mcp-bench-'));
  const env = { QUORVEL_API_URL: `${base}/v1`, QUORVEL_API_KEY: 'k', XDG_CONFIG_HOME: config };
  const rows = [];

  const client = path.join(config, 'mcp_client');
  execFileSync('cc', ['-O2', '-o', client, path.join(__dirname, 'mcp_client.c')]);
  const startTimes = (program) =>
    execFileSync(client, ['start', '50', ...program], { env: { ...process.env, ...env } }).toString().trim().split('\n').map(Number);
  const starts = startTimes([quorvel, 'mcp']);
  const nothing = startTimes([client, 'nothing']);
  rows.push(['start to initialize answer', median(starts), 5, `a do-nothing C program: ${median(nothing).toFixed(2)} ms`]);

  const s = startServer(env);
  await s.request(init);
  const lists = [];
  for (let i = 1; i <= 500; i++) {
    const t0 = process.hrtime.bigint();
    await s.request({ jsonrpc: '2.0', id: i, method: 'tools/list' });
    lists.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  rows.push(['tools/list', median(lists), 1]);
  await s.stop();

  const slow = startServer({ ...env, QUORVEL_API_URL: `${base}/slow/v1` });
  await slow.request(init);
  const bursts = [];
  for (let round = 0; round < 5; round++) {
    const t0 = process.hrtime.bigint();
    const answers = [];
    for (let i = 0; i < 50; i++) answers.push(slow.next());
    for (let i = 0; i < 50; i++) slow.send(call(1000 * round + i, 'overview', {}));
    const texts = await Promise.all(answers);
    bursts.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (texts.some((t) => t.includes('"isError":true'))) throw new Error('a burst call failed: ' + texts.find((t) => t.includes('isError')));
  }
  rows.push(['50 calls at once, API 100 ms each', median(bursts), 300]);
  await slow.stop();

  // Node's client: what this script's own reading of the answers costs.
  const seq = startServer(env);
  await seq.request(init);
  let t0 = process.hrtime.bigint();
  for (let i = 1; i <= 1000; i++) {
    const answer = await seq.request(call(i, 'overview', {}));
    if (answer.includes('"isError":true')) throw new Error('overview failed: ' + answer);
  }
  const nodeClientMs = Number(process.hrtime.bigint() - t0) / 1e6;
  await seq.stop();

  const urls = path.join(config, 'urls');
  fs.writeFileSync(urls, Array.from({ length: 1000 }, () => `url = "${base}/v1/domains?limit=250"\noutput = /dev/null\n`).join(''));
  // Not synchronous runs: this process serves their requests.
  const run = (program, args) => new Promise((resolve, reject) =>
    execFile(program, args, { env: { ...process.env, ...env } }, (e, stdout, stderr) => (e ? reject(new Error(`${e.message}${stderr}`)) : resolve({ stdout, stderr }))));
  const mcpRuns = [], curlRuns = [];
  let mcpConnections, curlConnections;
  for (let round = 0; round < 3; round++) {
    connections = 0;
    // wall ms, then the server's user and system CPU ms
    const [wall, user, system] = (await run(client, ['calls', '1000', quorvel, 'mcp'])).stdout.trim().split(' ').map(Number);
    mcpRuns.push({ wall, cpu: user + system });
    mcpConnections = connections;
    connections = 0;
    t0 = process.hrtime.bigint();
    const timed = await run('/usr/bin/time', ['-f', '%U %S', 'curl', '-sf', '-H', 'Authorization: Bearer k', '-K', urls]);
    const curlWall = Number(process.hrtime.bigint() - t0) / 1e6;
    const [curlUser, curlSystem] = timed.stderr.trim().split('\n').pop().split(' ').map((v) => Number(v) * 1000);
    curlRuns.push({ wall: curlWall, cpu: curlUser + curlSystem });
    curlConnections = connections;
  }
  const mcpMs = median(mcpRuns.map((r) => r.wall)), curlMs = median(curlRuns.map((r) => r.wall));
  const spread = (runs) => `${Math.min(...runs.map((r) => r.wall)).toFixed(0)}–${Math.max(...runs.map((r) => r.wall)).toFixed(0)}`;
  rows.push([`1,000 overview calls (${mcpConnections} connections) / curl (${curlConnections})`, mcpMs / curlMs, 1.3,
    `${mcpMs.toFixed(0)} ms (${spread(mcpRuns)}), CPU ${median(mcpRuns.map((r) => r.cpu)).toFixed(0)} ms vs ` +
    `${curlMs.toFixed(0)} ms (${spread(curlRuns)}), CPU ${median(curlRuns.map((r) => r.cpu)).toFixed(0)} ms; ` +
    `Node as the client: ${nodeClientMs.toFixed(0)} ms`]);
  console.log(`load average: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);

  console.log('| what | measured | target |');
  console.log('|---|---|---|');
  for (const [what, value, target, note] of rows) {
    const unit = what.includes('/ curl') ? 'x' : ' ms';
    console.log(`| ${what} | ${value.toFixed(2)}${unit}${note ? ` (${note})` : ''} | ${unit === 'x' ? 'within ' + target + 'x' : 'under ' + target + ' ms'} |`);
  }
  fs.rmSync(config, { recursive: true, force: true });
  server.close();
  process.exit(0);
}

main().catch((e) => { console.error(e); process.exit(1); });
