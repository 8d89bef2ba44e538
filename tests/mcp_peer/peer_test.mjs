// Drives `quorvel mcp` with the official MCP client over its stdio transport. The C++ test that runs this script
// serves the fake API (QUORVEL_API_URL) with the answers the calls below expect, and checks the requests.
// Usage: node peer_test.mjs <path of quorvel>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { McpError } from "@modelcontextprotocol/sdk/types.js";

const binary = process.argv[2];

const expectedTools = [
  "activity",
  "addresses_destroy",
  "addresses_edit",
  "addresses_new",
  "addresses_pause",
  "addresses_resume",
  "addresses_show",
  "dns",
  "overview",
  "scheduled_cancel",
  "scheduled_show",
  "send",
  "templates_show",
];

// The text of a tool result, which must hold exactly one text item.
function textOf(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
}

async function withClient() {
  const transport = new StdioClientTransport({ command: binary, args: ["mcp"], env: process.env, stderr: "pipe" });
  let stderr = "";
  transport.stderr.on("data", (chunk) => { stderr += chunk; });
  const client = new Client({ name: "quorvel-peer-test", version: "1.0.0" });
  await client.connect(transport);

  assert.deepEqual(client.getServerVersion(), { name: "quorvel", version: "2.0.0" });
  assert.match(client.getInstructions(), /^These tools run the user's Quorvel account/);
  assert.deepEqual(Object.keys(client.getServerCapabilities()).sort(), ["logging", "tools"]);

  // The client checks every answer against the protocol's schemas.
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), expectedTools);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, "object");
    assert.equal(typeof tool.annotations.readOnlyHint, "boolean");
  }
  await client.ping();
  await client.setLoggingLevel("info");

  // Tool calls, in the order the fake API expects them.
  assert.equal(textOf(await client.callTool({ name: "overview", arguments: { find: "a" } })),
               '[\n  {\n    "domain": "a.com"\n  }\n]');
  assert.equal(textOf(await client.callTool({ name: "dns", arguments: { domain: "a.com" } })),
               '{\n  "dns_check": {\n    "receiving_ready": true\n  }\n}');
  assert.equal(textOf(await client.callTool({ name: "activity", arguments: { domain: "a.com", last: 3 } })),
               '{\n  "data": []\n}');
  assert.equal(textOf(await client.callTool({ name: "addresses_show", arguments: { domain: "a.com" } })), "[]");
  assert.equal(textOf(await client.callTool({ name: "addresses_new",
                                              arguments: { address: "hi@a.com", destinations: ["b@c.d"] } })),
               '{\n  "id": 7\n}');
  assert.equal(textOf(await client.callTool({ name: "send",
                                              arguments: { from: "ana@a.com", to: ["b@c.d"], text: "Hi" } })),
               '{\n  "status": "queued"\n}');
  assert.equal(textOf(await client.callTool({ name: "templates_show", arguments: { domain: "a.com" } })),
               '[\n  {\n    "id": "tpl_1"\n  }\n]');
  assert.equal(textOf(await client.callTool({ name: "scheduled_show", arguments: {} })), "[]");
  assert.equal(textOf(await client.callTool({ name: "scheduled_cancel", arguments: { log_id: "l1" } })),
               '{\n  "log_id": "l1"\n}');
  const apiError = await client.callTool({ name: "dns", arguments: { domain: "gone.com" } });
  assert.equal(apiError.isError, true);
  assert.equal(textOf(apiError), "No such domain.");

  // Arguments the schema refuses: an error result, not a protocol error.
  const invalid = await client.callTool({ name: "dns", arguments: { domain: 5 } });
  assert.equal(invalid.isError, true);
  assert.equal(textOf(invalid),
               'validating "arguments": validating root: validating /properties/domain: type: 5 has type "integer", want "string"');
  // An unknown tool: a protocol error.
  await assert.rejects(client.callTool({ name: "nope", arguments: {} }),
                       (e) => e instanceof McpError && e.code === -32602 && /unknown tool "nope"/.test(e.message));

  await client.close();
  assert.equal(stderr, "");
}

// Closing the input ends the server with status 0 and nothing on standard error.
async function closesCleanly() {
  const child = spawn(binary, ["mcp"], { env: process.env, stdio: ["pipe", "pipe", "pipe"] });
  let out = "", err = "";
  child.stdout.on("data", (c) => { out += c; });
  child.stderr.on("data", (c) => { err += c; });
  child.stdin.end('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
  const code = await new Promise((resolve) => child.on("close", resolve));
  assert.equal(code, 0);
  assert.equal(err, "");
  assert.equal(out, '{"jsonrpc":"2.0","id":1,"result":{}}\n');
}

await withClient();
await closesCleanly();
console.log("peer test passed");
