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
  // A case may give the reference its own spelling of a template where the
  // reference reads the same text differently (say why in the case).
  const templates = c.reference_templates || c.templates;
  for (const [name, text] of Object.entries(templates)) hb.registerPartial(name, text);
  let expected;
  try {
    expected = hb.compile(templates[c.main])(c.data);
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
