// The documentation editor's "lumenar/" requests through a real
// language-server client over pipes to `lumenar server`, against a fixture
// project on disk. The structure answer is compared with the golden JSON of
// the editor's own tests (fixture folder URL as file:///FIXTURE).
// Usage: node editor.js <lumenar> <fixture folder> <golden folder>
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { spawn } = require('child_process');
const rpc = require('vscode-jsonrpc/node');

const [exe, fixture, golden] = process.argv.slice(2);
const base = pathToFileURL(fixture).href;
const url = (rel) => pathToFileURL(path.join(fixture, rel)).href;
const doc = (rel) => ({ textDocument: { uri: url(rel) } });
const masked = (value) => JSON.parse(JSON.stringify(value).split(base).join('file:///FIXTURE'));

async function failure(promise) {
  try {
    await promise;
  } catch (e) {
    return { code: e.code, message: e.message };
  }
  assert.fail('expected an error answer');
}

async function main() {
  const child = spawn(exe, ['server'], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const conn = rpc.createMessageConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin)
  );
  conn.listen();
  const init = await conn.sendRequest('initialize', { processId: process.pid, rootUri: null, capabilities: {} });
  assert.strictEqual(init.serverInfo.name, 'Lumenar');
  assert.match(init.serverInfo.version, /^\d+\.\d+\.\d+\.\d+$/);
  assert.strictEqual(init.capabilities.textDocumentSync, 1);
  for (const key of Object.keys(init.capabilities))
    assert.ok(!key.endsWith('Provider'), `no provider is announced: ${key}`);
  await conn.sendNotification('initialized', {});

  // Sent without params, which the server reads as null (the client would
  // wrap a null argument in an array).
  assert.deepStrictEqual(await failure(conn.sendRequest('lumenar/structure')), {
    code: -32602,
    message: 'Invalid params. invalid type: null, expected struct DocumentStructureParams',
  });
  assert.deepStrictEqual(await failure(conn.sendRequest('lumenar/resolveElement', doc('Widgets.pas'))), {
    code: -32602,
    message: 'Invalid params. missing field `elementId`',
  });
  assert.strictEqual((await failure(conn.sendRequest('lumenar/Structure', doc('Widgets.pas')))).code, -32601);
  assert.deepStrictEqual(
    await failure(conn.sendRequest('lumenar/structure', { textDocument: { uri: 'untitled:Untitled-1' } })),
    { code: -32603, message: 'Failed to convert url to file path: `untitled:Untitled-1`' }
  );
  // No project is loaded yet.
  assert.deepStrictEqual(await failure(conn.sendRequest('lumenar/structure', doc('Plain.pas'))), {
    code: -32603,
    message: 'No active project.',
  });

  const loaded = await conn.sendRequest('tarnwell/workspace/load', { uris: [url('Editor.dproj')] });
  assert.ok(loaded, 'the project loads');

  const structure = await conn.sendRequest('lumenar/structure', doc('Widgets.pas'));
  const expected = JSON.parse(fs.readFileSync(path.join(golden, 'structure.json'), 'utf8'));
  assert.strictEqual(JSON.stringify(masked(structure)), JSON.stringify(expected), 'structure golden');

  // Between declarations: no element, the whole line's range.
  assert.deepStrictEqual(
    await conn.sendRequest('lumenar/enclosingElement', { ...doc('Widgets.pas'), position: { line: 5, character: 17 } }),
    { element: null, range: { start: { line: 5, character: 0 }, end: { line: 6, character: 0 } } }
  );
  const inParams = await conn.sendRequest('lumenar/enclosingElement', {
    ...doc('Widgets.pas'),
    position: { line: 28, character: 20 },
  });
  assert.strictEqual(inParams.element.elementId, 'Widgets.TWidget.Draw(Integer,Boolean)');
  assert.strictEqual(inParams.element.location.range.start.line, 60, 'the implementation');

  const resolved = await conn.sendRequest('lumenar/resolveElement', { ...doc('Widgets.pas'), elementId: 'Widgets.Twice' });
  assert.strictEqual(resolved.uri, url('Widgets.pas'));
  assert.strictEqual(resolved.range.start.line, 67);
  assert.strictEqual(
    await conn.sendRequest('lumenar/resolveElement', { ...doc('Widgets.pas'), elementId: 'widgets.Twice' }),
    null
  );
  assert.deepStrictEqual(await conn.sendRequest('lumenar/foldingRange', doc('Plain.pas')), []);

  // Two requests sent back to back are answered in order, each with its id.
  const order = [];
  const first = conn.sendRequest('lumenar/foldingRange', doc('Widgets.pas')).then((r) => (order.push('fold'), r));
  const second = conn
    .sendRequest('lumenar/resolveElement', { ...doc('Widgets.pas'), elementId: 'Widgets.Limit' })
    .then((r) => (order.push('resolve'), r));
  const [ranges, limit] = await Promise.all([first, second]);
  assert.deepStrictEqual(order, ['fold', 'resolve']);
  assert.strictEqual(ranges.length, 4);
  assert.strictEqual(limit.range.start.line, 38);

  // The other four requests are routed: their params read, their bodies run.
  const page = path.join(os.tmpdir(), `lumenar-editor-${process.pid}.html`);
  const routed = {
    'lumenar/load': { ...doc('Widgets.pas'), elementId: 'Widgets.Twice', mode: 'preview', layout: 'compact', outputPath: page },
    'lumenar/save': {
      textDocument: { uri: url('Widgets.pas'), version: 1 },
      elementId: 'Widgets.Twice',
      html: '<p>Adds.</p>',
      format: { maxWidth: 80 },
    },
    'lumenar/check': { scope: { documents: [] } },
    'lumenar/format': { scope: { documents: [] }, format: { maxWidth: 80 } },
  };
  for (const [method, params] of Object.entries(routed)) {
    try {
      await conn.sendRequest(method, params);
    } catch (e) {
      assert.ok(e.code !== -32601 && e.code !== -32602, `${method}: ${e.code} ${e.message}`);
    }
  }
  fs.rmSync(page, { force: true });

  await conn.sendRequest('shutdown');
  await conn.sendNotification('exit');
  const code = await exited;
  assert.strictEqual(code, 0, stderr);
  conn.dispose();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
