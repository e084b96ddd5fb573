// What the browser scenarios of the real host share: how a control is found
// by its server-side name, and the demo installation's passwords.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

export const byName = (n) => `[data-name="${n}"]`;
export const input = (n) => `${byName(n)} input`;

// The demo password of `user`, from the DEMO-ACCESS.txt of the module folder.
export function demoPassword(moduleDir, user) {
  const text = fs.readFileSync(path.join(moduleDir, "DEMO-ACCESS.txt"), "utf8");
  const line = text.split(/\r?\n/).find((l) => l.startsWith(`${user} = `));
  assert.ok(line, `no hay contraseña de demostración para ${user}`);
  return line.slice(user.length + 3).trim();
}
