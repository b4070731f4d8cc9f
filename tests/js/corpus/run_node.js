// Runs every case of a JSON list [{name, src}] in a fresh context with a print
// function and writes {name: output} as JSON; a thrown error ends the output with
// the line "!error".
'use strict';
const fs = require('fs');
const vm = require('vm');
const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = {};
for (const c of cases) {
  const lines = [];
  const sandbox = {print: (...a) => lines.push(a.map(String).join(' '))};
  try {
    vm.runInNewContext(c.src, sandbox, {timeout: 5000});
  } catch (e) {
    lines.push('!error');
  }
  out[c.name] = lines.join('\n');
}
process.stdout.write(JSON.stringify(out));
