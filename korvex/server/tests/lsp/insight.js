// The code-insight and symbol requests through a real language-server
// client, against the fixture group in testdata/insight: answers are
// compared with golden JSON in which the fixture folder's URL reads
// file:///FIXTURE. LUMENAR_UPDATE_GOLDEN=1 rewrites the golden files.
// Positions are byte columns: the client offers "utf-8", as the system's
// own client does.
// Usage: node insight.js <server host> <fixture folder> <golden folder>
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { spawn } = require('child_process');
const rpc = require('vscode-jsonrpc/node');

const [exe, fixture, golden] = process.argv.slice(2);
const base = pathToFileURL(fixture).href;
const url = (rel) => pathToFileURL(path.join(fixture, rel)).href;
const masked = (value) =>
  JSON.parse(JSON.stringify(value === undefined ? null : value).split(base).join('file:///FIXTURE').split(fixture).join('FIXTURE'));

const goldens = {};
function record(name, actual) {
  goldens[name] = masked(actual);
}
function compareAll() {
  const file = path.join(golden, 'insight.json');
  const text = JSON.stringify(goldens, null, 2) + '\n';
  if (process.env.LUMENAR_UPDATE_GOLDEN === '1') fs.writeFileSync(file, text);
  else assert.strictEqual(text, fs.readFileSync(file, 'utf8'), 'golden insight.json');
}

// The position of `needle` (plus `delta` bytes) in a fixture file, with the
// character counted in bytes of the line's UTF-8 text.
function at(rel, needle, delta = 0, nth = 0) {
  const text = fs.readFileSync(path.join(fixture, rel));
  let offset = -1;
  for (let i = 0; i <= nth; i++) {
    offset = text.indexOf(Buffer.from(needle, 'utf8'), offset + 1);
    assert.ok(offset >= 0, `${needle} in ${rel}`);
  }
  offset += delta;
  const before = text.subarray(0, offset);
  const line = before.toString('latin1').split('\n').length - 1;
  const lineStart = before.lastIndexOf(0x0a) + 1;
  return { textDocument: { uri: url(rel) }, position: { line, character: offset - lineStart } };
}

async function failure(promise) {
  try {
    await promise;
  } catch (e) {
    return { code: e.code, message: e.message.split(fixture).join('FIXTURE') };
  }
  assert.fail('expected an error answer');
}

async function main() {
  const child = spawn(exe, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const conn = rpc.createMessageConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin)
  );
  conn.listen();
  const init = await conn.sendRequest('initialize', {
    processId: process.pid,
    rootUri: null,
    capabilities: { general: { positionEncodings: ['utf-8', 'utf-16'] } },
  });
  assert.strictEqual(init.capabilities.positionEncoding, 'utf-8');
  await conn.sendNotification('initialized', {});
  const ask = (method, params) => conn.sendRequest(method, params);

  await ask('tarnwell/workspace/load', { uris: [url('Insight.groupproj')] });

  record('hover on a call in a method body', await ask('textDocument/hover', at('App/Shapes.pas', 'Shape.Draw;', 8)));
  record('hover on a non-ASCII name', await ask('textDocument/hover', at('App/Shapes.pas', 'Größe * Größe', 2)));
  record('hover on whitespace', await ask('textDocument/hover', at('App/Shapes.pas', '  Result := nil', 1)));
  record('definition of a routine of another unit', await ask('textDocument/definition', at('App/App.dpr', 'MakeCircle(', 3)));
  record('definition on whitespace', await ask('textDocument/definition', at('App/App.dpr', '  Circle.Draw', 1)));
  record('type definition of a variable', await ask('textDocument/typeDefinition', at('App/App.dpr', 'Circle.Draw', 2)));
  record('implementation of a virtual method', await ask('textDocument/implementation', at('App/Shapes.pas', 'Draw; virtual', 1)));
  record('implementation on whitespace', await ask('textDocument/implementation', at('App/Shapes.pas', '  Result := nil', 1)));

  // A hierarchy walk through the "data" keys.
  const prepared = await ask('textDocument/prepareTypeHierarchy', at('App/Shapes.pas', 'TCircle = class', 2));
  record('prepare on a class', prepared);
  if (prepared.length === 1) {
    const supers = await ask('typeHierarchy/supertypes', { item: prepared[0] });
    record('supertypes of the class', supers);
    const base = supers.find((i) => i.data && i.data.endsWith('.TShape'));
    if (base) {
      record('subtypes of its ancestor', await ask('typeHierarchy/subtypes', { item: base }));
      // With the other project active its package is searched.
      await conn.sendNotification('tarnwell/workspace/didChangeActiveProject', { project: { uri: url('Tool/Tool.dproj') } });
      record('subtypes of its ancestor in the Tool project', await ask('typeHierarchy/subtypes', { item: base }));
      await conn.sendNotification('tarnwell/workspace/didChangeActiveProject', { project: { uri: url('App/App.dproj') } });
    }
  }
  record('supertypes without data', await ask('typeHierarchy/supertypes', { item: { name: 'x' } }));
  record('subtypes with a number', await ask('typeHierarchy/subtypes', { item: { data: 7 } }));
  record('subtypes of no key', await ask('typeHierarchy/subtypes', { item: { data: 'no key' } }));

  record('containing declaration in a method body',
    await ask('tarnwell/textDocument/containingDeclaration', at('App/Shapes.pas', 'Radius * Radius', 0)));
  record('containing declaration on a method name',
    await ask('tarnwell/textDocument/containingDeclaration', at('App/Shapes.pas', 'TCircle.Area', 9)));
  record('completion after Sys in a uses clause', await ask('textDocument/completion', at('App/Scratch.pas', 'Sys', 3)));

  const shapes = { textDocument: { uri: url('App/Shapes.pas') } };
  record('documentSymbol', await ask('textDocument/documentSymbol', shapes));
  record('mergedDocumentSymbol', await ask('tarnwell/textDocument/mergedDocumentSymbol', shapes));
  record('workspace/symbol with the active project', await ask('workspace/symbol', { query: 'Circ' }));

  // No active project: the search answers [], a file of no package fails.
  await conn.sendNotification('tarnwell/workspace/didChangeActiveProject', { project: { uri: url('Loose/Loose.pas') } });
  record('workspace/symbol without an active project', await ask('workspace/symbol', { query: 'Circ' }));
  record('errors', {
    fileOfNoPackage: await failure(ask('textDocument/hover', at('Loose/Loose.pas', 'Loose', 1))),
    notAFile: await failure(ask('textDocument/definition', { textDocument: { uri: 'untitled:Untitled-1' }, position: { line: 0, character: 0 } })),
    pastTheEnd: await failure(ask('textDocument/hover', { textDocument: { uri: url('App/Shapes.pas') }, position: { line: 9999, character: 0 } })),
  });

  compareAll();
  await conn.sendRequest('shutdown');
  await conn.sendNotification('exit');
  assert.strictEqual(await exited, 0, stderr);
  conn.dispose();
  console.log('ok');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
