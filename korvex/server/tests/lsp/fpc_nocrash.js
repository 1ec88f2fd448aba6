// No-crash run over Debian's Free Pascal sources, read in place: the test
// host gets a generated project whose program names every chosen unit with
// its path, and is asked hover, definition and completion at identifier
// positions of each unit. Every request must be answered (a result or an
// error response) and the server must stay up and exit cleanly.
// Usage: node fpc_nocrash.js <server host> [units (500)] [positions per unit (20)]
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { spawn } = require('child_process');
const rpc = require('vscode-jsonrpc/node');

const [exe, unitArg, posArg] = process.argv.slice(2);
const unitCount = Number(unitArg || 500);
const perUnit = Number(posArg || 20);
const root = '/usr/share/fpcsrc';

// Units by file name, each name once, in a fixed order spread over the tree.
function chooseUnits() {
  const found = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.(pp|pas)$/i.test(e.name)) found.push(p);
    }
  };
  walk(root);
  const seen = new Set();
  const candidates = [];
  for (const file of found) {
    const name = path.basename(file).replace(/\.(pp|pas)$/i, '').toLowerCase();
    if (!/^[a-z_][a-z0-9_]*$/.test(name) || seen.has(name)) continue;
    if (!/^\s*unit\s/im.test(fs.readFileSync(file, 'latin1').slice(0, 4000))) continue;
    seen.add(name);
    candidates.push({ name, file });
  }
  const units = [];
  const step = Math.max(1, candidates.length / unitCount);
  for (let k = 0; units.length < unitCount && Math.floor(k * step) < candidates.length; k++)
    units.push(candidates[Math.floor(k * step)]);
  return units;
}

// Identifier starts spread over the text, as (line, byte column).
function positions(file) {
  const text = fs.readFileSync(file, 'latin1');
  const starts = [];
  const re = /[A-Za-z_][A-Za-z0-9_]*/g;
  let m;
  while ((m = re.exec(text))) starts.push(m.index + Math.floor(m[0].length / 2));
  const out = [];
  const step = Math.max(1, Math.floor(starts.length / perUnit));
  for (let i = 0; i < starts.length && out.length < perUnit; i += step) {
    const before = text.slice(0, starts[i]);
    const line = before.split('\n').length - 1;
    out.push({ line, character: starts[i] - (before.lastIndexOf('\n') + 1) });
  }
  return out;
}

async function main() {
  const units = chooseUnits();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumenar-fpc-'));
  try {
    fs.writeFileSync(path.join(dir, 'Corpus.dpr'),
      'program Corpus;\n\nuses\n' + units.map((u) => `  ${u.name} in '${u.file}'`).join(',\n') + ';\n\nbegin\nend.\n');
    fs.writeFileSync(path.join(dir, 'Corpus.dproj'),
      '<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003">\n  <PropertyGroup>\n' +
      '    <MainSource>Corpus.dpr</MainSource>\n    <AppType>Console</AppType>\n  </PropertyGroup>\n</Project>\n');

    const child = spawn(exe, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr = (stderr + d).slice(-20000)));
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal || code)));
    const conn = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
    conn.listen();
    await conn.sendRequest('initialize', { processId: process.pid, rootUri: null, capabilities: { general: { positionEncodings: ['utf-8'] } } });
    await conn.sendNotification('initialized', {});
    await conn.sendRequest('tarnwell/workspace/load', { uris: [pathToFileURL(path.join(dir, 'Corpus.dproj')).href] });

    const tally = { answered: 0, errors: {} };
    for (const [index, u] of units.entries()) {
      if (index % 50 === 0) console.error(`${index}/${units.length} units, ${tally.answered} requests answered`);
      const uri = pathToFileURL(u.file).href;
      for (const position of positions(u.file)) {
        for (const method of ['textDocument/hover', 'textDocument/definition', 'textDocument/completion']) {
          try {
            await conn.sendRequest(method, { textDocument: { uri }, position });
          } catch (e) {
            assert.ok(typeof e.code === 'number', `${method} ${u.file} ${JSON.stringify(position)}: ${e}`);
            tally.errors[e.code] = (tally.errors[e.code] || 0) + 1;
          }
          tally.answered++;
        }
      }
    }
    await conn.sendRequest('shutdown');
    await conn.sendNotification('exit');
    assert.strictEqual(await exited, 0, stderr);
    conn.dispose();
    console.log(`ok: ${units.length} units, ${tally.answered} requests answered, errors by code ${JSON.stringify(tally.errors)}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
