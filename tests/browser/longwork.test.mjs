// Long work in the browser against the real host on the demo installation:
// a report that runs past the request time-out still reaches its preview,
// and "Cancelar" in the progress box stops a staged load and a report,
// leaving the screen usable. The work is made slow through the test-only
// knob /ui/test/set?name=slowWork (milliseconds, or "endless": a statement
// that only the interrupt ends); needs a test build.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

export const target = "host";

const byName = (n) => `[data-name="${n}"]`;
const input = (n) => `${byName(n)} input`;

async function signIn(page, baseUrl, moduleDir) {
  const text = fs.readFileSync(path.join(moduleDir, "DEMO-ACCESS.txt"), "utf8");
  const password = text.split(/\r?\n/).find((l) => l.startsWith("admin = ")).slice(8).trim();
  await page.goto(baseUrl);
  await page.waitForSelector(byName("btnEntrar"));
  const r = await page.request.get(new URL("/ui/test/value?name=captcha", baseUrl).href);
  assert.equal(r.status(), 200, "la prueba necesita una compilación con ganchos de prueba");
  await page.fill(input("UniEdit1"), await r.text());
  await page.fill(input("edtUsuario"), "admin");
  await page.fill(input("edtPasswd"), password);
  await page.press(input("edtPasswd"), "Enter");
  await page.waitForSelector(byName("MainForm"));
}

async function slowWork(page, baseUrl, value) {
  const r = await page.request.get(new URL(`/ui/test/set?name=slowWork&value=${value}`, baseUrl).href);
  assert.equal(r.status(), 200);
}

// The last message box's text, closed with its OK.
async function messageText(page) {
  const layer = page.locator(".orva-msg-layer").last();
  await layer.waitFor();
  const text = (await layer.locator(".orva-msg-text").innerText()).trim();
  await layer.locator('[data-answer="ok"]').click();
  await layer.waitFor({ state: "detached" });
  return text;
}

// The reports screen with the earliest start the system allows.
async function openReports(page) {
  await page.click(byName("UniToolButton4"));
  await page.locator(input("cbFechaIni")).waitFor();
  await page.fill(input("cbFechaIni"), "01/01/2000");
  await page.press(input("cbFechaIni"), "Enter");
  await page.click(byName("UniBitBtn7"));
  const start = (await messageText(page)).match(/(\d{2}\/\d{2}\/\d{4})/)[1];
  await page.fill(input("cbFechaIni"), start);
  await page.press(input("cbFechaIni"), "Enter");
}

async function startEntriesReport(page) {
  await page.click(byName("UniBitBtn7"));
  const ask = page.locator(".orva-msg-layer").last();
  await ask.waitFor();
  await ask.locator('[data-answer="yes"]').click();
  await page.locator(".orva-mask-text", { hasText: "Generando reporte de ENTRADA" }).waitFor();
}

// The work card over the masked screen: title, elapsed time and stage.
async function workCard(page, stage) {
  const card = page.locator(".orva-work-card");
  await card.locator(".orva-work-text", { hasText: stage }).waitFor();
  return card;
}

export async function reportPastTheRequestTimeOutReachesItsPreview({ page, baseUrl, moduleDir, consoleLines }) {
  await signIn(page, baseUrl, moduleDir);
  await openReports(page);
  // A session started after a long process ended waits 60 s for an answer;
  // here 1.5 s against a report made to take 5 s.
  await page.evaluate(() => { Ext.Ajax.timeout = 1500; });
  await slowWork(page, baseUrl, 5000);
  await startEntriesReport(page);
  const card = await workCard(page, "Consultando los datos del reporte");
  assert.match(await card.locator(".orva-work-title").innerText(), /Generación del reporte/);
  const before = await card.locator(".orva-work-text").innerText();
  assert.match(before, /^Tiempo transcurrido: 00:00:0\d/);
  // The elapsed time moves on while the report runs (updated within 2 s).
  await page.waitForFunction((t) => document.querySelector(".orva-work-card .orva-work-text")?.textContent !== t,
    before, { timeout: 2500 });
  await page.waitForFunction((sel) => {
    const f = document.querySelector(`${sel} iframe`);
    return f && f.src.includes("/ui/cache/") && f.offsetParent !== null;
  }, byName("UniURLFrame1"), { timeout: 60000 });
  await page.waitForFunction(() => !document.querySelector(".orva-mask"));
  assert.equal(await page.locator(".orva-work-card").count(), 0);
  assert.equal(await page.locator(".orva-msg-text", { hasText: "Error de comunicación" }).count(), 0);
  assert.ok(!consoleLines.some((l) => /Error de comunicación/.test(l)), consoleLines.join("\n"));
  const pdf = await page.request.get(await page.locator(`${byName("UniURLFrame1")} iframe`).evaluate((f) => f.src));
  assert.equal((await pdf.body()).subarray(0, 5).toString(), "%PDF-");
}

export async function cancelStopsAReportAndLeavesTheScreenUsable({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  await openReports(page);
  await slowWork(page, baseUrl, "endless");
  await startEntriesReport(page);
  const card = await workCard(page, "Consultando los datos del reporte");
  await card.locator(".orva-work-cancel").click();
  const told = page.locator(".orva-msg-layer", { hasText: "Generación del reporte cancelada por el usuario." });
  await told.waitFor();
  await told.locator('[data-answer="ok"]').click();
  await page.waitForFunction(() => !document.querySelector(".orva-mask"));
  assert.equal(await page.locator(byName("frmReportePreview")).count(), 0);
  for (const b of ["UniBitBtn7", "UniBitBtn2", "UniBitBtn3", "UniBitBtn1"])
    assert.equal(await page.locator(byName(b)).isEnabled(), true, b);
  // The screen works again: the next report comes whole.
  await slowWork(page, baseUrl, "");
  await startEntriesReport(page);
  await page.waitForFunction((sel) => !!document.querySelector(`${sel} iframe`), byName("UniURLFrame1"),
    { timeout: 60000 });
}

export async function cancelStopsAStagedLoadAndLeavesTheScreenAsBefore({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  await page.click(byName("btnMatUtilizado"));
  await page.locator(input("cbFechaIni")).waitFor();
  const labelBefore = await page.locator(byName("lblPagina")).textContent();
  await slowWork(page, baseUrl, "endless");
  await page.click(byName("btnCargarInfo"));
  const ask = page.locator(".orva-msg-layer").last();
  await ask.waitFor();
  await ask.locator('[data-answer="yes"]').click();
  // The "Procesando" box tells the elapsed time and the stage, and offers "Cancelar".
  const box = page.locator(".orva-msg-layer", { has: page.locator(".orva-msg-title", { hasText: /^Procesando - / }) });
  const work = box.locator(".orva-work");
  await work.locator(".orva-work-text", { hasText: "procedimiento de llenado" }).waitFor();
  assert.match(await work.locator(".orva-work-text").innerText(),
    /^Tiempo transcurrido: \d{2}:\d{2}:\d{2} · Ejecutando el procedimiento de llenado: base de datos 1 de \d+/);
  await work.locator(".orva-work-cancel").click();
  const told = page.locator(".orva-msg-layer", { hasText: "Carga cancelada por el usuario." });
  await told.waitFor();
  assert.equal((await told.locator(".orva-msg-text").innerText()).trim(), "Carga cancelada por el usuario.");
  await told.locator('[data-answer="ok"]').click();
  await page.waitForFunction(() => !document.querySelector(".orva-msg-layer"));
  assert.equal(await page.locator(byName("lblPagina")).textContent(), labelBefore);
  assert.equal(await page.locator(`${byName("dbgMatUtilizado")} .tabulator-row`).count(), 0);
  assert.equal(await page.locator(byName("btnCargarInfo")).isEnabled(), true);
  assert.equal(await page.locator(byName("btnSiguiente")).isEnabled(), false);
}
