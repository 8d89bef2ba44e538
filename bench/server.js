// A local stand-in for the API that the whole-process benchmarks run against: plain Node.js, no dependencies.
//
// Usage: node bench/server.js [port]   (or PORT=...; 0 or nothing picks a free port). Prints the port once listening.
// With BENCH_TLS_KEY and BENCH_TLS_CERT (PEM files) it speaks HTTPS with HTTP/2 only, as the real API does;
// otherwise plain HTTP/1.1. Either way it listens with a backlog of 65535 (the kernel caps it at somaxconn).
//
// The URL prefix picks the account, so one server serves every benchmark:
//   /d<N>/l<ms>/v1/...  an account with N domains; each alias or rule count answers after <ms> milliseconds
//   /p<P>/v1/domains    P full pages of 250 domains each
//   /v1/account         under any prefix (or none): the account and its plan
//   /v1/domains/<d>/logs    under any prefix: the latest log entries, as many as limit asks (up to 250)
//   /p<P>/v1/domains/<d>/aliases   P full pages of 250 aliases; with query=<name>, one page holding that alias
//   PUT /v1/domains/<d>/aliases/<id>   under any prefix: the changed alias
//   POST /v1/domains/<domain>/send   reads the whole body, then answers one queued recipient
//   /stats              {"connections","requests","body_bytes"} since the last /reset, not counting the
//                       connections that only carried /stats or /reset (over HTTP/2: TLS sessions)
//   /reset              zeroes those counters
'use strict';

const fs = require('fs');
const http = require('http');
const http2 = require('http2');

const PAGE_SIZE = 250;

// ---- Answer bodies ---------------------------------------------------------------------------------------

const ACCOUNT = Buffer.from(JSON.stringify({
  account: {
    email: 'bench@example.com',
    plan: {
      title: 'Business',
      cycle: 'yearly',
      limits: { domains: 10000, aliases_per_domain: 5000, rules_per_domain: 500, forwards_a_month: 5000000,
                sends_a_month: 1000000, log_days: 30 },
    },
    subscription: { renews_at: '2026-03-01T00:00:00Z', ends_at: null },
  },
}));

const NOTICE_NAMES = ['postmaster', 'zoë', 'admin', 'jörg.müller', 'ops'];
const TAGS = ['prod', 'staging', 'naïve "quoted"', 'path\\to\\dir', 'tab\there', '日本語', 'emoji 📬'];

function domainName(i) {
  return `bench-${String(i).padStart(6, '0')}.example.com`;
}

// One domain as the API describes it: ~390 bytes, with a nested object and array, escapes and non-ASCII text.
function domainObject(i) {
  const name = domainName(i);
  const created = new Date(Date.UTC(2020, 0, 1) + i * 3600_000).toISOString().replace('.000Z', 'Z');
  return {
    domain: name,
    receiving_ready: i % 7 !== 0,
    sending_ready: i % 3 === 0,
    banned: i % 997 === 0,
    frozen: i % 499 === 0,
    notices_to: `${NOTICE_NAMES[i % NOTICE_NAMES.length]}@${name}`,
    allow_backup_mx: i % 2 === 0,
    branded_dns: i % 5 === 0 ? `mx.${name}` : null,
    removal_at: i % 101 === 0 ? '2026-07-01T12:00:00Z' : null,
    created_at: created,
    dns: {
      mx: ['mx1.quorvel.net', 'mx2.quorvel.net'],
      note: `checked "${name}"\n`,
    },
    tags: [TAGS[i % TAGS.length], TAGS[(i + 3) % TAGS.length]],
  };
}

// The items of page k, joined with commas, built once per page index.
const pageItems = new Map();
function itemsOf(k, count) {
  const key = `${k}:${count}`;
  let items = pageItems.get(key);
  if (!items) {
    const parts = [];
    for (let i = k * PAGE_SIZE; i < k * PAGE_SIZE + count; i++) parts.push(JSON.stringify(domainObject(i)));
    items = parts.join(',');
    pageItems.set(key, items);
  }
  return items;
}

// A whole page body for page k of `pages` pages whose last one holds `lastCount` items, built once.
const pageBodies = new Map();
function pageBody(k, pages, lastCount) {
  const key = `${k}/${pages}/${lastCount}`;
  let body = pageBodies.get(key);
  if (!body) {
    const more = k + 1 < pages;
    const count = more ? PAGE_SIZE : lastCount;
    body = Buffer.from(`{"data":[${itemsOf(k, count)}],"next_cursor":${JSON.stringify(more ? `c${k + 1}` : '')},` +
                       `"has_more":${more}}`);
    pageBodies.set(key, body);
  }
  return body;
}

const COUNT_BODIES = new Map();
function countBody(total) {
  let body = COUNT_BODIES.get(total);
  if (!body) {
    body = Buffer.from(`{"total":${total}}`);
    COUNT_BODIES.set(total, body);
  }
  return body;
}

// One log entry: ~1 KB, forwarded or sent, with multi-byte subjects, sender checks and several events.
const SUBJECTS = ['Invoice 2026-0142 for March', 'Réunion de l’équipe: ordre du jour et pièces jointes',
                  '会議の議事録と次回の予定について', 'Your order has shipped 📦 tracking inside', 'Re: "quoted" \\ path'];
function logObject(i) {
  const at = (s) => new Date(Date.UTC(2026, 2, 1) + i * 60_000 + s * 1000).toISOString().replace('.000Z', 'Z');
  const forwarded = i % 3 !== 0;
  return {
    id: `log_${String(i).padStart(26, '0')}`,
    created_at: at(0),
    subject: `${SUBJECTS[i % SUBJECTS.length]} #${i}`,
    sender: { name: 'Sender Name', email: `sender${i % 17}@customer-${i % 5}.example.org` },
    recipient: { name: '', email: forwarded ? `sales@bench.example.com` : `client${i}@example.net` },
    destination: forwarded ? { name: '', email: `inbox${i % 4}@mail.example.org` } : null,
    message_id: `<${i}.${i * 7}@customer-${i % 5}.example.org>`,
    kind: forwarded ? 'forward' : 'send',
    stored_message: i % 2 ? { link: `https://app.example.com/stored/${i}`, link_expires_at: at(86400) } : null,
    authentication: [{ method: 'spf', result: 'pass', domain: 'customer.example.org' },
                     { method: 'dkim', result: i % 5 ? 'pass' : 'fail', domain: 'customer.example.org' }],
    events: [{ created_at: at(1), status: 'Queued', message: 'accepted for delivery', remote_host: null },
             { created_at: at(2), status: i % 7 ? 'DELIVERED' : 'Deferred',
               message: '250 2.0.0 OK queued as 4F2A9C1B', remote_host: 'mx.mail.example.org' }],
  };
}

// One alias: ~300 bytes, with one or two destinations, a pause state and options.
const PAUSED = ['bounce', 'defer', 'drop', ''];
function aliasObject(i) {
  const destinations = [{ type: 'email', address: `inbox${i % 9}@mail.example.org` }];
  if (i % 4 === 0) destinations.push({ type: 'webhook', address: `https://hooks.example.net/in/${i}` });
  return {
    id: i + 1,
    alias: `user-${String(i).padStart(6, '0')}`,
    destinations,
    enabled: i % 5 !== 0,
    paused_handling: i % 5 === 0 ? PAUSED[i % 4] : null,
    important_only: i % 3 === 0,
    reply_from_alias: i % 7 === 0,
    created_at: new Date(Date.UTC(2021, 0, 1) + i * 60_000).toISOString().replace('.000Z', 'Z'),
  };
}

const aliasPages = new Map();
function aliasPageBody(k, pages) {
  const key = `${k}/${pages}`;
  let body = aliasPages.get(key);
  if (!body) {
    const parts = [];
    for (let i = k * PAGE_SIZE; i < (k + 1) * PAGE_SIZE; i++) parts.push(JSON.stringify(aliasObject(i)));
    const more = k + 1 < pages;
    body = Buffer.from(`{"data":[${parts.join(',')}],"next_cursor":${JSON.stringify(more ? `c${k + 1}` : '')},` +
                       `"has_more":${more}}`);
    aliasPages.set(key, body);
  }
  return body;
}

const logBodies = new Map();
function logsBody(count) {
  let body = logBodies.get(count);
  if (!body) {
    const items = [];
    for (let i = 0; i < count; i++) items.push(JSON.stringify(logObject(i)));
    body = Buffer.from(`{"data":[${items.join(',')}]}`);
    logBodies.set(count, body);
  }
  return body;
}

// ---- Counters ----------------------------------------------------------------------------------------------

const stats = { connections: 0, requests: 0, body_bytes: 0 };

// ---- Routing -----------------------------------------------------------------------------------------------

const QUEUED = Buffer.from(JSON.stringify({
  logs: [{ recipient: 'guest@example.net', log_id: 'log_01jb2m0a1b2c3d4e5f6g7h8j9k' }],
  status: 'queued',
}));

const NOT_FOUND = Buffer.from('{"error":{"code":"not_found","message":"no such route on the bench server"}}');

function send(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': body.length });
  res.end(body);
}

// The page a cursor names: "c<k>", none for the first.
function pageIndex(params) {
  const cursor = params.get('cursor');
  if (!cursor) return 0;
  const k = Number(cursor.slice(1));
  return Number.isInteger(k) && k >= 0 ? k : -1;
}

function handle(req, res) {
  const url = new URL(req.url, 'http://bench');
  const path = url.pathname;

  if (path === '/stats' || path === '/reset') {
    // A connection opened only to read or zero the counters is not part of what is measured.
    if (req.socket.benchRequests === 1) {
      stats.connections--;
      req.socket.benchControl = true;
    }
    stats.requests--;
    if (path === '/reset') {
      stats.connections = 0;
      stats.requests = 0;
      stats.body_bytes = 0;
    }
    return send(res, 200, Buffer.from(JSON.stringify(stats)));
  }

  let m = /^(?:\/d(\d+)\/l(\d+)|\/p(\d+))?\/v1(\/.*)$/.exec(path);
  if (!m) return send(res, 404, NOT_FOUND);
  const [, domains, latency, pages, route] = m;

  const answer = (body) => {
    stats.body_bytes += body.length;
    send(res, 200, body);
  };

  if (route === '/account') return answer(ACCOUNT);

  if (route === '/domains') {
    const k = pageIndex(url.searchParams);
    if (pages !== undefined) {
      const p = Number(pages);
      if (k < 0 || k >= Math.max(p, 1)) return send(res, 404, NOT_FOUND);
      return answer(pageBody(k, p, PAGE_SIZE));
    }
    const n = domains !== undefined ? Number(domains) : 0;
    const p = Math.max(1, Math.ceil(n / PAGE_SIZE));
    if (k < 0 || k >= p) return send(res, 404, NOT_FOUND);
    return answer(pageBody(k, p, n - (p - 1) * PAGE_SIZE));
  }

  if (/^\/domains\/[^/]+\/logs$/.test(route)) {
    const limit = Number(url.searchParams.get('limit') ?? 25);
    return answer(logsBody(Number.isInteger(limit) ? Math.min(Math.max(limit, 0), PAGE_SIZE) : 25));
  }

  if (/^\/domains\/[^/]+\/aliases$/.test(route) && pages !== undefined) {
    const query = url.searchParams.get('query');
    if (query !== null) {
      const i = Number(query.replace(/^user-/, ''));
      const items = Number.isInteger(i) && i >= 0 ? JSON.stringify(aliasObject(i)) : '';
      return answer(Buffer.from(`{"data":[${items}],"next_cursor":"","has_more":false}`));
    }
    const k = pageIndex(url.searchParams);
    const p = Number(pages);
    if (k < 0 || k >= Math.max(p, 1)) return send(res, 404, NOT_FOUND);
    return answer(aliasPageBody(k, p));
  }

  m = /^\/domains\/[^/]+\/aliases\/(\d+)$/.exec(route);
  if (m && req.method === 'PUT') {
    req.resume();  // the body is not read
    req.on('end', () => answer(Buffer.from(JSON.stringify(aliasObject(Number(m[1]) - 1)))));
    return;
  }

  // Sending: the whole request body is read before the answer, as the API does.
  if (req.method === 'POST' && /^\/domains\/[^/]+\/send$/.test(route)) {
    req.on('data', () => {});
    req.on('end', () => answer(QUEUED));
    return;
  }

  m = /^\/domains\/bench-(\d+)\.example\.com\/(aliases|rules)\/count$/.exec(route);
  if (m && domains !== undefined) {
    const i = Number(m[1]);
    if (i >= Number(domains)) return send(res, 404, NOT_FOUND);
    const body = countBody(m[2] === 'aliases' ? i % 50 : i % 7);
    const wait = Number(latency);
    // A timer, not a busy wait: thousands of answers wait at the same time.
    if (wait > 0) setTimeout(() => answer(body), wait);
    else answer(body);
    return;
  }

  send(res, 404, NOT_FOUND);
}

// ---- Server ------------------------------------------------------------------------------------------------

function onRequest(req, res) {
  req.socket.benchRequests = (req.socket.benchRequests || 0) + 1;
  stats.requests++;
  handle(req, res);
}

let server;
if (process.env.BENCH_TLS_KEY && process.env.BENCH_TLS_CERT) {
  server = http2.createSecureServer({
    key: fs.readFileSync(process.env.BENCH_TLS_KEY),
    cert: fs.readFileSync(process.env.BENCH_TLS_CERT),
    allowHTTP1: false,
    settings: { maxConcurrentStreams: 1000 },
    maxSessionMemory: 1000,  // megabytes: thousands of streams on one session are the point here
  }, onRequest);
  server.on('secureConnection', () => {
    stats.connections++;
  });
} else {
  server = http.createServer({ keepAlive: true }, onRequest);
  server.keepAliveTimeout = 120_000;
  server.headersTimeout = 130_000;
  server.requestTimeout = 0;
  server.maxRequestsPerSocket = 0;
  server.on('connection', () => {
    stats.connections++;
  });
}

// Page bodies for the listing benchmark are built before the first request, not while it is timed.
const prebuild = Number(process.env.BENCH_PREBUILD_PAGES || 0);
for (let k = 0; k < prebuild; k++) pageBody(k, prebuild, PAGE_SIZE);
const prebuildAliases = Number(process.env.BENCH_PREBUILD_ALIAS_PAGES || 0);
for (let k = 0; k < prebuildAliases; k++) aliasPageBody(k, prebuildAliases);
logsBody(PAGE_SIZE);

const port = Number(process.argv[2] ?? process.env.PORT ?? 0);
server.listen({ port, host: '127.0.0.1', backlog: 65535 }, () => {
  console.log(server.address().port);
});

for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(0));
