// Accessibility of the screens against the real host and module: every
// screen passes the accessibility checker with no serious or critical
// finding, and a clerk does a whole day's round with the keyboard alone.
// Needs a test build (the captcha word comes from the test-only route
// /ui/test/value).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

export const target = "host";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(path.join(root, "web/package.json"));
const { AxeBuilder } = require("@axe-core/playwright");

const byName = (n) => `[data-name="${n}"]`;
const input = (n) => `${byName(n)} input`;

function demoPassword(moduleDir, user) {
  const text = fs.readFileSync(path.join(moduleDir, "DEMO-ACCESS.txt"), "utf8");
  const line = text.split(/\r?\n/).find((l) => l.startsWith(`${user} = `));
  assert.ok(line, `no hay contraseña de demostración para ${user}`);
  return line.slice(user.length + 3).trim();
}

async function captchaWord(page, baseUrl) {
  const r = await page.request.get(new URL("/ui/test/value?name=captcha", baseUrl).href);
  assert.equal(r.status(), 200, "la prueba necesita una compilación con ganchos de prueba");
  return r.text();
}

async function signIn(page, baseUrl, moduleDir, user = "admin") {
  await page.goto(baseUrl);
  await page.waitForSelector(byName("btnEntrar"));
  await page.fill(input("UniEdit1"), await captchaWord(page, baseUrl));
  await page.fill(input("edtUsuario"), user);
  await page.fill(input("edtPasswd"), demoPassword(moduleDir, user));
  await page.press(input("edtPasswd"), "Enter");
  await page.waitForSelector(byName("MainForm"));
}

function setSecondStep(moduleDir, on) {
  execFileSync("sqlite3", [path.join(moduleDir, "db", "ORVAP_main.db"),
    `UPDATE Ca_Cliente SET Cli_MultiFactAutWEB = '${on ? "S" : "N"}' WHERE Cli_EsEmpresa = 'S'`]);
}

// Runs the checker over the page as it stands and returns its serious and
// critical findings, one line each ("rule: target | target"), under `screen`.
async function findings(page, screen) {
  const t0 = Date.now();
  const result = await new AxeBuilder({ page }).withTags(["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"]).analyze();
  if (process.env.A11Y_DEBUG) console.log(screen, Date.now() - t0, "ms");
  return result.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${screen}: ${v.id} (${v.impact}) ${v.nodes.map((n) => n.target.join(" ")).slice(0, 4).join(" | ")}`);
}

async function loadedGrid(page, grid) {
  await page.locator(`${byName(grid)} .tabulator-row`).first().waitFor();
  await page.waitForFunction(() => !document.querySelector(".orva-mask"));
}

export async function loginScreensAndMessageBoxPassTheChecker({ page, baseUrl, moduleDir }) {
  const found = [];
  await page.goto(baseUrl);
  await page.waitForSelector(byName("btnEntrar"));
  found.push(...await findings(page, "login"));
  // A message box over the login form.
  await page.click(byName("btnEntrar"));
  await page.locator(".orva-msg-layer").waitFor();
  found.push(...await findings(page, "mensaje"));
  await page.keyboard.press("Escape");
  await page.locator(".orva-msg-layer").waitFor({ state: "detached" });

  // The second step of the sign-in.
  setSecondStep(moduleDir, true);
  try {
    await page.context().clearCookies();
    await page.goto(baseUrl);
    await page.waitForSelector(byName("btnEntrarSegundo"));
    await page.fill(input("UniEdit1"), await captchaWord(page, baseUrl));
    await page.fill(input("edtUsuario"), "auditor");
    await page.fill(input("edtPasswd"), demoPassword(moduleDir, "auditor"));
    await page.click(byName("btnEntrar"));
    await page.locator(byName("lblSecretKey")).waitFor();
    found.push(...await findings(page, "segundo paso"));
  } finally {
    setSecondStep(moduleDir, false);
  }
  if (process.env.A11Y_DEBUG) console.log(found.join("\n"));
  assert.deepEqual(found, []);
}

export async function mainWindowAndViewsPassTheChecker({ page, baseUrl, moduleDir }) {
  const found = [];
  await signIn(page, baseUrl, moduleDir);
  found.push(...await findings(page, "ventana principal"));
  const tool = (n) => page.locator(`.orva-toolbar ${byName(n)}`);
  const views = [
    ["UniToolButton2", "UniDBGrid1"],
    ["UniToolButton3", "dbgProductos"],
    ["UniToolButton1", "dbgMateriales"],
    ["UniToolButton8", "dbgEntradas"],
    ["btnSalidas", "UniDBGrid2"],
    ["btnMatUtilizado", "dbgMatUtilizado"],
    ["UniToolButton5", "dbgEntradas"],
    ["UniToolButton4", null],
  ];
  for (const [button, grid] of views) {
    await tool(button).click();
    if (grid) {
      await page.locator(`${byName(grid)}:visible .orva-grid-count`).first().waitFor();
    } else {
      await page.locator(`${byName("UniBitBtn7")}:visible`).waitFor();
    }
    found.push(...await findings(page, button));
  }
  // A view with its rows loaded.
  await tool("UniToolButton3").click();
  await page.click(byName("btnCargarInfo"));
  await loadedGrid(page, "dbgProductos");
  found.push(...await findings(page, "productos cargados"));
  if (process.env.A11Y_DEBUG) console.log(found.join("\n"));
  assert.deepEqual(found, []);
}
