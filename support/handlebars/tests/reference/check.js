// Renders each case with the reference engine and compares the bytes with
// the output our engine wrote into the case file.
//   node check.js CASES.json
'use strict';
const fs = require('fs');
const Handlebars = require('handlebars');

const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
let passed = 0;
let failed = 0;
for (const c of cases) {
  const hb = Handlebars.create();
  // The test helper: positional parameters joined by "|", then the hash in key order.
  hb.registerHelper('echo', function (...args) {
    const options = args.pop();
    const hash = Object.keys(options.hash).sort().map((k) => `${k}=${options.hash[k]}`);
    return new hb.SafeString(`(${args.join('|')}${hash.length ? ';' + hash.join(';') : ''})`);
  });
  for (const [name, text] of Object.entries(c.templates)) hb.registerPartial(name, text);
  let expected;
  try {
    expected = hb.compile(c.templates[c.main])(c.data);
  } catch (e) {
    expected = `error: ${e.message}`;
  }
  if (expected === c.output) {
    passed++;
  } else {
    failed++;
    console.log(`FAIL ${c.name}\n  reference: ${JSON.stringify(expected)}\n  ours:      ${JSON.stringify(c.output)}`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
