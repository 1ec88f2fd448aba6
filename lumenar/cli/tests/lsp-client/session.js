// Drives `lumenar server -v` with a real language-server client over pipes.
// Usage: node session.js <lumenar> <testdata folder>
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn } = require('child_process');
const { PassThrough } = require('stream');
const rpc = require('vscode-jsonrpc/node');
const lsp = require('vscode-languageserver-protocol');

const [exe, testdata] = process.argv.slice(2);

function registryFile() {
  const text = fs.readFileSync(path.join(testdata, 'toolchains.reg'), 'utf8').split('@TESTDATA@').join(testdata);
  const file = path.join(os.tmpdir(), `lumenar-lsp-client-${process.pid}.reg`);
  fs.writeFileSync(file, text);
  return file;
}

async function expectError(promise, code) {
  try {
    await promise;
  } catch (e) {
    assert.strictEqual(e.code, code, e.message);
    return e;
  }
  assert.fail(`expected error ${code}`);
}

function frames(buffer) {
  const out = [];
  let at = 0;
  while (at < buffer.length) {
    const end = buffer.indexOf('\r\n\r\n', at);
    assert.ok(end > at, 'unterminated header');
    const header = buffer.slice(at, end).toString();
    const m = /^Content-Length: (\d+)$/.exec(header);
    assert.ok(m, `not a frame header: ${header}`);
    const n = Number(m[1]);
    out.push(JSON.parse(buffer.slice(end + 4, end + 4 + n).toString()));
    at = end + 4 + n;
  }
  return out;
}

async function main() {
  const reg = registryFile();
  const child = spawn(exe, ['server', '-v'], { env: { ...process.env, LUMENAR_REGISTRY_FILE: reg } });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const raw = [];
  const tee = new PassThrough();
  child.stdout.on('data', (d) => raw.push(d));
  child.stdout.pipe(tee);
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));

  const conn = rpc.createMessageConnection(new rpc.StreamMessageReader(tee), new rpc.StreamMessageWriter(child.stdin));
  const registrations = [];
  let waiters = [];
  const note = (what) => {
    registrations.push(what);
    waiters.forEach((w) => w());
  };
  conn.onRequest(lsp.RegistrationRequest.type, (p) => note(['register', p.registrations[0].id]));
  conn.onRequest(lsp.UnregistrationRequest.type, (p) => note(['unregister', p.unregisterations[0].id]));
  const until = (n) =>
    new Promise((resolve) => {
      const check = () => registrations.length >= n && resolve();
      waiters.push(check);
      check();
    });
  conn.listen();

  const early = await expectError(conn.sendRequest('textDocument/hover', {}), -32002);
  assert.ok(early.message.startsWith('expected initialize request, got '), early.message);

  const init = await conn.sendRequest('initialize', {
    processId: process.pid,
    rootUri: null,
    clientInfo: { name: 'session.js', version: '1' },
    capabilities: {
      general: { positionEncodings: ['utf-16', 'utf-8'] },
      textDocument: { documentSymbol: { dynamicRegistration: true } },
    },
  });
  assert.strictEqual(
    JSON.stringify(init),
    '{"capabilities":{"positionEncoding":"utf-8","textDocumentSync":1},"serverInfo":{"name":"Lumenar","version":"2026.1.0.1062"}}'
  );
  await conn.sendNotification('initialized', {});

  // No providers are declared: their requests have no route. The type
  // hierarchy and the containing declaration are always routed.
  const somewhere = { textDocument: { uri: 'file:///a.pas' }, position: { line: 0, character: 0 } };
  for (const method of ['textDocument/hover', 'textDocument/definition', 'textDocument/typeDefinition',
    'textDocument/implementation', 'textDocument/completion', 'textDocument/documentSymbol',
    'tarnwell/textDocument/mergedDocumentSymbol', 'workspace/symbol'])
    await expectError(conn.sendRequest(method, somewhere), -32601);
  assert.deepStrictEqual(await conn.sendRequest('typeHierarchy/supertypes', { item: { name: 'TFoo' } }), []);
  assert.deepStrictEqual(await conn.sendRequest('typeHierarchy/subtypes', { item: { data: 1 } }), []);
  const here = { textDocument: { uri: require('url').pathToFileURL(__filename).href }, position: { line: 0, character: 0 } };
  for (const method of ['textDocument/prepareTypeHierarchy', 'tarnwell/textDocument/containingDeclaration']) {
    const e = await expectError(conn.sendRequest(method, here), -32603);
    assert.strictEqual(e.message, 'No active project.', method);
  }
  // The client library numbers its own requests, so a string id goes in raw;
  // its answer (checked on the raw output below) must carry the same string.
  const stringIdRequest = JSON.stringify({ jsonrpc: '2.0', id: '70000', method: 'textDocument/hover', params: {} });
  child.stdin.write(`Content-Length: ${Buffer.byteLength(stringIdRequest)}\r\n\r\n${stringIdRequest}`);

  const toolchains = await conn.sendRequest('tarnwell/toolchain/scan');
  assert.deepStrictEqual(toolchains.map((t) => t.id), ['delphi-12-x86', 'delphi-12-x64', 'delphi-11-x86']);
  await expectError(conn.sendRequest('tarnwell/toolchain/scan', {}), -32602);

  await conn.sendRequest('tarnwell/workspace/load', {}).catch(() => {});
  await until(1);
  await conn.sendNotification('tarnwell/workspace/didChangeActiveProject', { project: { uri: 'file:///p.dproj' } });
  await until(3);
  assert.deepStrictEqual(registrations, [
    ['register', 'vellum-document-symbol'],
    ['unregister', 'vellum-document-symbol'],
    ['register', 'vellum-document-symbol'],
  ]);

  await conn.sendRequest('shutdown');
  await conn.sendNotification('exit');
  const code = await exited;
  fs.unlinkSync(reg);
  assert.strictEqual(code, 0, stderr);

  // Every byte on standard output is a frame; the server's own requests
  // carry the ids 0, 1, 2 in order, the first right after the load answer.
  const sent = frames(Buffer.concat(raw));
  const own = sent.filter((m) => m.method);
  assert.deepStrictEqual(own.map((m) => [m.id, m.method]), [
    [0, 'client/registerCapability'],
    [1, 'client/unregisterCapability'],
    [2, 'client/registerCapability'],
  ]);
  const stringIdAnswer = sent.find((m) => m.id === '70000');
  assert.ok(stringIdAnswer && stringIdAnswer.error.code === -32601, JSON.stringify(stringIdAnswer));
  assert.ok(!sent.some((m) => m.id === 70000), 'a string id came back as a number');
  const loadAnswer = sent.findIndex((m) => m.id !== undefined && !m.method && m.error && /Single project file/.test(m.error.message));
  assert.strictEqual(sent[loadAnswer + 1].method, 'client/registerCapability');
  assert.ok(/INFO.*Starting LSP Server\.\.\./.test(stderr), stderr);
  assert.ok(/INFO.*Client 'session.js' 1/.test(stderr), stderr);
  conn.dispose();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
