// Runs editor links the way a browser runs a javascript: address: the
// attribute value decoded, the address percent-decoded as UTF-8, the rest
// run as script with the page host's `external` object. Reads a JSON array
// of {cref, href} on standard input; prints one line per link: "ok", or
// what went wrong. Exits 0 when every link is ok.
'use strict';
const vm = require('vm');

function decodeAttribute(text) {
  return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|quot|amp|lt|gt|apos);/g, (m, name) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return String.fromCodePoint(code);
    }
    return { quot: '"', amp: '&', lt: '<', gt: '>', apos: "'" }[name];
  });
}

// Percent-decoding of the address: each %XX is a byte, the bytes UTF-8.
function percentDecode(text) {
  const bytes = [];
  const raw = Buffer.from(text, 'utf8');
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] === 0x25 && i + 2 < raw.length && /^[0-9a-fA-F]{2}$/.test(String.fromCharCode(raw[i + 1], raw[i + 2]))) {
      bytes.push(parseInt(String.fromCharCode(raw[i + 1], raw[i + 2]), 16));
      i += 2;
    } else {
      bytes.push(raw[i]);
    }
  }
  return Buffer.from(bytes).toString('utf8');
}

const links = JSON.parse(require('fs').readFileSync(0, 'utf8'));
let failed = false;
for (const { cref, href } of links) {
  const address = percentDecode(decodeAttribute(href));
  const calls = [];
  const sandbox = { external: { Navigate: (link) => calls.push(link) } };
  const before = Object.keys(sandbox).sort().join(',');
  let problem = null;
  if (!address.startsWith('javascript:')) {
    problem = 'not a javascript: address';
  } else {
    try {
      vm.runInNewContext(address.slice('javascript:'.length), sandbox, { timeout: 1000 });
    } catch (e) {
      problem = 'script failed: ' + e.message;
    }
  }
  if (!problem && Object.keys(sandbox).sort().join(',') !== before) problem = 'the script set globals';
  if (!problem && calls.length !== 1) problem = `Navigate called ${calls.length} times`;
  if (!problem && calls[0] !== cref) problem = `Navigate received ${JSON.stringify(calls[0])}`;
  if (problem) failed = true;
  console.log(problem ? `${JSON.stringify(cref)}: ${problem}` : 'ok');
}
process.exit(failed ? 1 : 0);
