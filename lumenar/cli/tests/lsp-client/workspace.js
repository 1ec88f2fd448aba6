// "tarnwell/workspace/load" through a real language-server client, against
// fixture projects on disk: answers are compared with golden JSON in which
// the fixture folder's URL reads file:///FIXTURE and its path FIXTURE. LUMENAR_UPDATE_GOLDEN=1
// rewrites the golden files instead.
// Usage: node workspace.js <lumenar> <fixture folder> <golden folder>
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
  JSON.parse(JSON.stringify(value).split(base).join('file:///FIXTURE').split(fixture).join('FIXTURE'));

function compare(name, actual) {
  const file = path.join(golden, name + '.json');
  const text = JSON.stringify(masked(actual), null, 2) + '\n';
  if (process.env.LUMENAR_UPDATE_GOLDEN === '1') fs.writeFileSync(file, text);
  else assert.strictEqual(text, fs.readFileSync(file, 'utf8'), `golden ${name}`);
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
  const child = spawn(exe, ['server'], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const conn = rpc.createMessageConnection(
    new rpc.StreamMessageReader(child.stdout),
    new rpc.StreamMessageWriter(child.stdin)
  );
  conn.listen();
  await conn.sendRequest('initialize', { processId: process.pid, rootUri: null, capabilities: {} });
  await conn.sendNotification('initialized', {});

  const load = (...uris) => conn.sendRequest('tarnwell/workspace/load', { uris });
  compare('group', await load(url('Group.groupproj')));
  compare('failing_group', await load(url('Failing.groupproj')));
  compare('upper_case_dproj', await load(url('App/App.DPROJ')));
  compare('nested_group', await load(url('Nested/Nested.groupproj')));

  const errors = {
    noUris: await failure(conn.sendRequest('tarnwell/workspace/load', {})),
    nullUris: await failure(conn.sendRequest('tarnwell/workspace/load', { uris: null })),
    twoUris: await failure(load(url('App/App.DPROJ'), url('Alpha/Alpha.dproj'))),
    package: await failure(load(url('Lib/Lib.dpk'))),
    doctype: await failure(load(url('Doctype.groupproj'))),
    missingMainSource: await failure(load(url('NoMain/NoMain.dproj'))),
    brokenXml: await failure(load(url('Broken/Broken.dproj'))),
    missingFile: await failure(load(url('Missing/Missing.dproj'))),
    untitled: await failure(load('untitled:Untitled-1')),
    http: await failure(load('http://example.com/App.dproj')),
    share: await failure(load('file://host/share/App.dproj')),
    encodedNul: await failure(load(url('App') + '/App%00.DPROJ')),
    directory: await failure(load(url('Alpha'))),
  };
  compare('errors', errors);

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
