// Drives `quorvel mcp` with the official MCP client over its stdio transport. The calls and what each must give
// are the table in cases.json; the C++ test that runs this script serves the fake API (QUORVEL_API_URL) with the
// answers that table names, in its order, and checks that exactly those requests came.
// Usage: node peer_test.mjs <path of quorvel>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { McpError } from "@modelcontextprotocol/sdk/types.js";

const binary = process.argv[2];
const cases = JSON.parse(readFileSync(new URL("./cases.json", import.meta.url), "utf8"));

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

  // Every tool has a case, and each call gives exactly the text its case names: a successful result holds the
  // API's JSON indented by two blanks, an error result the error's description.
  assert.deepEqual([...new Set(cases.map((c) => c.tool))].sort(), expectedTools);
  for (const c of cases) {
    const result = await client.callTool({ name: c.tool, arguments: c.arguments });
    const label = `${c.tool} ${JSON.stringify(c.arguments)}`;
    if ("error" in c) {
      assert.equal(result.isError, true, label);
      assert.equal(textOf(result), c.error, label);
    } else {
      assert.equal(result.isError ?? false, false, `${label}: ${textOf(result)}`);
      assert.equal(textOf(result), JSON.stringify(c.result, null, 2), label);
    }
  }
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
