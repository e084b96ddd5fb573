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
import { byName, demoPassword, input } from "./demo.mjs";

export const target = "host";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const require = createRequire(path.join(root, "web/package.json"));
const { AxeBuilder } = require("@axe-core/playwright");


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

// Runs the checker over the page as it stands (or the part `within`) and
// returns its serious and critical findings, one line each
// ("screen: rule (impact) target | target").
async function findings(page, screen, within) {
  let check = new AxeBuilder({ page }).withTags(["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"]);
  if (within) check = check.include(within);
  const result = await check.analyze();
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
  // What a screen reader says for the login form's controls: the field
  // labels, and the names the screen gives to a picture and an icon button.
  const named = [
    ["textbox", "Captcha:"], ["textbox", "Usuario:"], ["textbox", "Contraseña:"], ["combobox", "Tema:"],
    ["img", "Imagen del captcha"], ["button", "Nuevo captcha"], ["button", "Entrar"], ["button", "Salir"],
  ];
  for (const [role, name] of named) {
    assert.equal(await page.getByRole(role, { name, exact: true }).count(), 1, `${role} «${name}»`);
  }
  assert.match(await page.getByRole("dialog").getAttribute("aria-labelledby"), /^orva-title-/);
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
    await page.locator(input("edtAuthCode")).waitFor();
    await page.waitForFunction(() => !document.querySelector(".orva-mask"));
    found.push(...await findings(page, "segundo paso"));
    assert.equal(await page.getByRole("textbox", { name: "Código de autenticación (segundo paso)" }).count(), 1);
    assert.equal(await page.getByRole("img", { name: /^Código QR/ }).count(), 1);
  } finally {
    setSecondStep(moduleDir, false);
  }
  assert.deepEqual(found, [], found.join("\n"));
}

// Opens each view from its tool button and checks its page; with `load` it
// also loads the rows of the view (named by its load button) and checks it
// again. At most three checks a scenario, so that each stays short.
async function viewFindings(page, views) {
  const found = [];
  for (const [button, grid, load] of views) {
    await page.locator(`.orva-toolbar ${byName(button)}`).click();
    await page.locator(`${byName(grid)}:visible .orva-grid-count`).first().waitFor();
    found.push(...await findings(page, button, ".orva-tabpage:not([hidden])"));
    if (load) {
      await page.click(`${byName(load)}:visible`);
      await loadedGrid(page, grid);
      found.push(...await findings(page, `${button} con filas`, ".orva-tabpage:not([hidden])"));
    }
  }
  return found;
}

export async function mainWindowAndAViewWithRowsPassTheChecker({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  const found = await findings(page, "ventana principal");
  found.push(...await viewFindings(page, [["UniToolButton3", "dbgProductos", "btnCargarInfo"]]));
  assert.deepEqual(found, [], found.join("\n"));
}

export async function catalogueViewsPassTheChecker({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  const found = await viewFindings(page, [
    ["UniToolButton2", "UniDBGrid1"], ["UniToolButton1", "dbgMateriales"], ["UniToolButton8", "dbgEntradas"],
  ]);
  assert.deepEqual(found, [], found.join("\n"));
}

export async function movementViewsPassTheChecker({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  const found = await viewFindings(page, [
    ["btnSalidas", "UniDBGrid2"], ["btnMatUtilizado", "dbgMatUtilizado"], ["UniToolButton5", "dbgEntradas"],
  ]);
  assert.deepEqual(found, [], found.join("\n"));
}

export async function reportsScreenAndPreviewPassTheChecker({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  await page.locator(`.orva-toolbar ${byName("UniToolButton4")}`).click();
  const report = `${byName("UniBitBtn7")}.orva-btn-glyph-above`;
  await page.locator(report).waitFor();
  const found = [...await findings(page, "reportes", ".orva-tabpage:not([hidden])")];
  await page.fill(`${byName("cbFechaIni")} input`, "01/01/2000");
  await page.press(`${byName("cbFechaIni")} input`, "Enter");
  await page.click(report);
  const layer = page.locator(".orva-msg-layer").last();
  await layer.waitFor();
  const start = (await layer.innerText()).match(/(\d{2}\/\d{2}\/\d{4})/)[1];
  await layer.locator('[data-answer="ok"]').click();
  await page.fill(`${byName("cbFechaIni")} input`, start);
  await page.press(`${byName("cbFechaIni")} input`, "Enter");
  await page.click(report);
  await layer.waitFor();
  found.push(...await findings(page, "confirmación", ".orva-overlays"));
  await layer.locator('[data-answer="yes"]').click();
  await page.waitForFunction((sel) => {
    const f = document.querySelector(`${sel} iframe`);
    return f && f.src.includes("/ui/cache/") && f.offsetParent !== null;
  }, byName("UniURLFrame1"), { timeout: 180000 });
  await page.waitForFunction(() => !document.querySelector(".orva-mask"));
  found.push(...await findings(page, "vista previa", byName("frmReportePreview")));
  assert.equal(await page.getByRole("dialog", { name: "Vista previa del reporte" }).count(), 1);
  assert.equal(await page.locator(`${byName("UniURLFrame1")} iframe`).getAttribute("title"), "Reporte en PDF");
  assert.deepEqual(found, [], found.join("\n"));
}

// Presses Tab (Shift+Tab with `back`) until the focus is on an element that
// matches `sel`; fails when it does not get there in `max` presses.
async function tabTo(page, sel, { back = false, max = 80 } = {}) {
  for (let i = 0; i < max; i++) {
    if (await page.evaluate((s) => !!document.activeElement?.matches(s), sel)) return;
    await page.keyboard.press(back ? "Shift+Tab" : "Tab");
  }
  throw new Error(`el teclado no llegó a ${sel} en ${max} pulsaciones`);
}

const focusedName = (page) => page.evaluate(() => document.activeElement?.closest("[data-name]")?.dataset.name ?? null);
const focusRing = (page) => page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle !== "none");

async function pressEnterOnMessage(page) {
  const layer = page.locator(".orva-msg-layer").last();
  await layer.waitFor();
  const text = (await layer.locator(".orva-msg-text").innerText()).trim();
  assert.equal(await page.evaluate(() => !!document.activeElement?.closest(".orva-msg")), true, "el foco está en el mensaje");
  await page.keyboard.press("Enter");
  await layer.waitFor({ state: "detached" });
  return text;
}

// A clerk without a mouse: signs in, opens the products view, loads it,
// filters, pages, exports and asks for a report, all from the keyboard.
export async function aClerkWorksWithTheKeyboardAlone({ page, baseUrl, moduleDir }) {
  await page.goto(baseUrl);
  await page.waitForSelector(byName("btnEntrar"));
  // The caret waits in the captcha; Tab follows the form from top to bottom.
  assert.equal(await focusedName(page), "UniEdit1");
  const order = [];
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press("Tab");
    order.push(await focusedName(page));
  }
  assert.deepEqual(order, ["edtUsuario", "edtPasswd", "btnEntrar", "UniButton2"]);
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focusedName(page), "UniEdit1");
  await page.keyboard.type(await captchaWord(page, baseUrl));
  await page.keyboard.press("Tab");
  await page.keyboard.type("admin");
  await page.keyboard.press("Tab");
  await page.keyboard.type(demoPassword(moduleDir, "admin"));
  await page.keyboard.press("Enter");
  await page.waitForSelector(byName("MainForm"));

  // The products view from its tool button, which shows where the focus is.
  await tabTo(page, `.orva-toolbar ${byName("UniToolButton3")}`);
  assert.ok(await focusRing(page), "el botón enfocado se distingue");
  await page.keyboard.press("Enter");
  await page.locator(".orva-tabhead", { hasText: "Catálogo del Productos" }).waitFor();
  await tabTo(page, byName("btnCargarInfo"));
  await page.keyboard.press("Enter");
  // The mask is announced and marks its part of the screen busy.
  const card = page.locator(".orva-mask-card", { hasText: "Cargando información de PRODUCTOS" });
  await card.waitFor();
  assert.equal(await card.getAttribute("role"), "status");
  assert.equal(await card.evaluate((c) => c.closest("[aria-busy='true']") !== null), true);
  await loadedGrid(page, "dbgProductos");
  const grid = byName("dbgProductos");
  const count = () => page.locator(`${grid} .orva-grid-count`).textContent();
  const all = await count();

  // The rows are one Tab stop; the arrows move between them and Space selects.
  await tabTo(page, `${grid} .tabulator-row`);
  assert.ok(await focusRing(page), "la fila enfocada se distingue");
  const firstPart = (await page.evaluate(() => document.activeElement.querySelector(".tabulator-cell").textContent)).trim();
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Space");
  assert.equal(await page.evaluate(() => {
    const rows = [...document.activeElement.parentElement.querySelectorAll(".tabulator-row")];
    return [rows.indexOf(document.activeElement), document.activeElement.classList.contains("tabulator-selected")];
  }).then((x) => x.join()), "2,true");

  // The part-number filter, named by its column, back with Shift+Tab.
  await tabTo(page, `${grid} input[aria-label="Filtrar No. Parte"]`, { back: true });
  await page.keyboard.type(firstPart);
  await page.keyboard.press("Enter");
  await page.waitForFunction(([sel, b]) => document.querySelector(sel)?.textContent !== b, [`${grid} .orva-grid-count`, all]);
  const cells = await page.locator(`${grid} .tabulator-row .tabulator-cell:first-child`).allTextContents();
  assert.ok(cells.length > 0 && cells.every((c) => c.startsWith(firstPart)), cells.join("|"));
  // Escape empties the box and brings every row back.
  await page.keyboard.press("Escape");
  await page.waitForFunction(([sel, b]) => document.querySelector(sel)?.textContent === b, [`${grid} .orva-grid-count`, all]);

  // A title is a button: Enter sorts by it and the header says so.
  await tabTo(page, `${grid} .tabulator-col-title[role="button"]`, { back: true });
  const header = page.locator(`${grid} .tabulator-col`).first();
  assert.equal(await page.evaluate(() => document.activeElement.textContent), "No. Parte");
  // The sort's answer and the rows it brings come before the next key.
  const sorted = page.waitForResponse((r) => r.url().includes("/ui/rows"));
  await page.keyboard.press("Enter");
  assert.equal(await header.getAttribute("aria-sort"), "ascending");
  await sorted;

  // The next page from its button in the footer.
  await tabTo(page, `${grid} .tabulator-page[data-page="next"]`);
  await page.keyboard.press("Enter");
  await page.waitForFunction((sel) => /^Página 2 de \d+$/.test(document.querySelector(sel)?.textContent || ""),
    `${grid} .tabulator-page-counter`);

  // The CSV export downloads its file.
  await tabTo(page, byName("btnExportarCSV"));
  const [csv] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
  assert.equal(csv.suggestedFilename(), "CatProductos.csv");

  // The reports screen, a start before the section start (the message box
  // takes the focus, Enter closes it and the focus comes back), the right
  // start and the report, confirmed with Enter.
  await tabTo(page, `.orva-toolbar ${byName("UniToolButton4")}`, { back: true });
  await page.keyboard.press("Enter");
  const report = `${byName("UniBitBtn7")}.orva-btn-glyph-above`;
  await page.locator(report).waitFor();
  const dateInput = `${byName("cbFechaIni")} input`;
  await tabTo(page, dateInput);
  await page.keyboard.press("Control+A");
  await page.keyboard.type("01/01/2000");
  await page.keyboard.press("Enter");
  await tabTo(page, report);
  await page.keyboard.press("Enter");
  const said = await pressEnterOnMessage(page);
  const start = said.match(/(\d{2}\/\d{2}\/\d{4})/)[1];
  assert.equal(await page.evaluate((s) => document.activeElement.matches(s), report), true, "el foco vuelve al botón");
  await tabTo(page, dateInput, { back: true });
  await page.keyboard.press("Control+A");
  await page.keyboard.type(start);
  await page.keyboard.press("Enter");
  await tabTo(page, report);
  await page.keyboard.press("Enter");
  const ask = await pressEnterOnMessage(page);
  assert.match(ask, /generación del reporte/);
  await page.waitForFunction((sel) => {
    const f = document.querySelector(`${sel} iframe`);
    return f && f.src.includes("/ui/cache/") && f.offsetParent !== null;
  }, byName("UniURLFrame1"), { timeout: 180000 });
  // The preview takes the focus; Enter on "Cerrar" closes it and the focus
  // goes back to the report's button.
  await page.waitForFunction(() => !!document.activeElement?.closest("[data-name=frmReportePreview]"));
  await tabTo(page, byName("UniButton1"));
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.querySelector("[data-name=frmReportePreview]"));
  assert.equal(await page.evaluate((s) => document.activeElement.matches(s), report), true, "el foco vuelve al botón");

  // The tab strip: the left arrow shows the products tab again and Delete
  // closes it, handing the focus to the tab shown next.
  const products = page.locator(".orva-tabhead", { hasText: "Catálogo del Productos" });
  await tabTo(page, ".orva-tabhead.active", { back: true });
  assert.match(await page.evaluate(() => document.activeElement.textContent), /Reportes/);
  await page.keyboard.press("ArrowLeft");
  assert.equal(await products.getAttribute("aria-selected"), "true");
  assert.equal(await page.evaluate(() => document.activeElement.textContent), await products.textContent());
  await page.keyboard.press("Delete");
  await products.waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => document.activeElement.matches(".orva-tabhead.active")), true);
}
