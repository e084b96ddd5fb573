// The data views against the real host and module on the demo installation:
// loading behind the mask, header filters, clearing, sorting and the three
// exports. Needs a test build (the captcha word comes from the test-only
// route /ui/test/value).
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { byName, demoPassword, input } from "./demo.mjs";

export const target = "host";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// The entries screen's picture in docs/VIEWS.md is refreshed only on request
// (ORVA_UPDATE_SCREENSHOTS=1).
const shots = process.env.ORVA_UPDATE_SCREENSHOTS ? path.join(root, "docs/images") : os.tmpdir();


async function signIn(page, baseUrl, moduleDir, user = "admin") {
  await page.goto(baseUrl);
  await page.waitForSelector(byName("btnEntrar"));
  const r = await page.request.get(new URL("/ui/test/value?name=captcha", baseUrl).href);
  assert.equal(r.status(), 200, "la prueba necesita una compilación con ganchos de prueba");
  await page.fill(input("UniEdit1"), await r.text());
  await page.fill(input("edtUsuario"), user);
  await page.fill(input("edtPasswd"), demoPassword(moduleDir, user));
  await page.press(input("edtPasswd"), "Enter");
  await page.waitForSelector(byName("MainForm"));
}

async function messageText(page) {
  const layer = page.locator(".orva-msg-layer").last();
  await layer.waitFor();
  const text = (await layer.locator(".orva-msg-text").innerText()).trim();
  const html = await layer.locator(".orva-msg-text").innerHTML();
  await layer.locator('[data-answer="ok"]').click();
  await layer.waitFor({ state: "detached" });
  return { text, html };
}

// Presses "Cargar información": the mask shows the view's text, then the rows
// of `grid` come and the mask goes.
async function loadView(page, grid, maskText) {
  await page.click(byName("btnCargarInfo"));
  const mask = page.locator(".orva-mask-text", { hasText: maskText });
  await mask.waitFor();
  await page.locator(`${byName(grid)} .tabulator-row`).first().waitFor();
  await page.waitForFunction(() => !document.querySelector(".orva-mask"));
}

const count = (page, grid) => page.locator(`${byName(grid)} .orva-grid-count`).textContent();
const filterInput = (page, grid, i) =>
  page.locator(`${byName(grid)} .tabulator-col`).nth(i).locator(".orva-filter-input");
const firstCell = (page, grid, col = 0) =>
  page.locator(`${byName(grid)} .tabulator-row`).first().locator(".tabulator-cell").nth(col).textContent();

async function waitCountChange(page, grid, before) {
  await page.waitForFunction(
    ([g, b]) => document.querySelector(`[data-name=${g}] .orva-grid-count`)?.textContent !== b, [grid, before]);
}

export async function productsLoadFilterClearSortAndExports({ page, baseUrl, moduleDir, consoleLines }) {
  await signIn(page, baseUrl, moduleDir);
  await page.click(byName("UniToolButton3"));
  await page.locator(".orva-tabhead", { hasText: "Catálogo del Productos" }).waitFor();
  await loadView(page, "dbgProductos", "Cargando información de PRODUCTOS... Por favor, espere.");
  const all = await count(page, "dbgProductos");

  // A part number typed in its filter keeps the parts that begin with it.
  const part = (await firstCell(page, "dbgProductos")).trim();
  await filterInput(page, "dbgProductos", 0).fill(part);
  await filterInput(page, "dbgProductos", 0).press("Enter");
  await waitCountChange(page, "dbgProductos", all);
  const cells = await page.locator(`${byName("dbgProductos")} .tabulator-row .tabulator-cell:first-child`).allTextContents();
  assert.ok(cells.length > 0 && cells.every((c) => c.startsWith(part)), cells.join("|"));

  // Clearing the filters shows every part again.
  await page.click(`${byName("dbgProductos")} .orva-grid-clear`);
  await page.waitForFunction(
    ([g, b]) => document.querySelector(`[data-name=${g}] .orva-grid-count`)?.textContent === b, ["dbgProductos", all]);

  // Two clicks on a title sort descending on the server.
  const title = page.locator(`${byName("dbgProductos")} .tabulator-col-title`, { hasText: "No. Parte" });
  await title.click();
  await page.waitForTimeout(300);
  const ascFirst = await firstCell(page, "dbgProductos");
  await title.click();
  await page.waitForFunction(
    (a) => document.querySelector("[data-name=dbgProductos] .tabulator-row .tabulator-cell")?.textContent !== a, ascFirst);
  assert.ok((await firstCell(page, "dbgProductos")).localeCompare(ascFirst, "es", { sensitivity: "base" }) >= 0);

  // Grid exports download their files.
  const [csv] = await Promise.all([page.waitForEvent("download"), page.click(byName("btnExportarCSV"))]);
  assert.equal(csv.suggestedFilename(), "CatProductos.csv");
  const [xlsx] = await Promise.all([page.waitForEvent("download"), page.click(byName("btnExportarExcel"))]);
  assert.equal(xlsx.suggestedFilename(), "CatProductos.xlsx");

  // The report export: the message with its link, served to this session.
  await page.click(byName("btnExportarReporte"));
  const { text, html } = await messageText(page);
  assert.match(text, /^El archivo CSV ha sido generado \(OrvaAnexo24ProductosMDN\d{8}_\d{6}\.CSV\), lo podra descargar de: Aqui$/);
  const href = html.match(/href="([^"]+)"/)[1];
  const file = await page.request.get(new URL(href, baseUrl).href);
  assert.equal(file.status(), 200);
  const body = await file.body();
  assert.notEqual(body.readUInt16LE(0), 0xfeff, "sin marca de orden de bytes");
  assert.match(body.toString("utf16le").split("\r\n")[1], /^NoParte,DescripcionEsp,Tipo Material,Fraccion,Nico,UMT,Par_Consecutivo$/);
  assert.deepEqual(consoleLines.filter((l) => l.startsWith("[pageerror]")), []);
}

export async function entriesPeriodRuleAndDateFilter({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  await page.click(byName("UniToolButton8"));
  await page.locator(input("cbFechaIni")).waitFor();

  // A start before the section start: the message and no load.
  await page.fill(input("cbFechaIni"), "01/01/2000");
  await page.press(input("cbFechaIni"), "Enter");
  await page.click(byName("btnCargarInfo"));
  const { text } = await messageText(page);
  assert.match(text, /^La fecha inicial no puede ser anterior a \d{2}\/\d{2}\/\d{4}, según la configuración del sistema\.$/);
  assert.equal(await page.locator(".orva-mask").count(), 0);

  // The section start itself loads.
  const start = text.match(/(\d{2}\/\d{2}\/\d{4})/)[1];
  await page.fill(input("cbFechaIni"), start);
  await page.press(input("cbFechaIni"), "Enter");
  await loadView(page, "dbgEntradas", "Cargando información de ENTRADAS... Por favor, espere.");
  const all = await count(page, "dbgEntradas");

  // A payment day picked as a date filter keeps the rows of that day.
  const day = (await firstCell(page, "dbgEntradas", 4)).trim();
  await filterInput(page, "dbgEntradas", 4).fill(day);
  await filterInput(page, "dbgEntradas", 4).press("Enter");
  await waitCountChange(page, "dbgEntradas", all);
  const days = await page.locator(`${byName("dbgEntradas")} .tabulator-row`).evaluateAll(
    (rows) => rows.map((r) => r.querySelectorAll(".tabulator-cell")[4].textContent));
  assert.ok(days.length > 0 && days.every((d) => d === day), days.join("|"));
}

export async function fixedAssetsOneLoadFillsBothTabs({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  await page.click(byName("UniToolButton5"));
  await page.locator(".orva-tabhead", { hasText: "Módulo de Activo Fijo" }).waitFor();
  await loadView(page, "dbgEntradas", "Cargando información de ACTIVO FIJO... Por favor, espere.");
  await page.locator(".orva-tabhead", { hasText: "Salidas" }).click();
  await page.locator(`${byName("dbgSalidas")} .tabulator-row`).first().waitFor();
  const [csv] = await Promise.all([page.waitForEvent("download"), page.click(byName("btnExportarCSVSal"))]);
  assert.equal(csv.suggestedFilename(), "ActivoFijo.csv");
}

// Fault: a filter's text survived "Cargar información" while the new rows
// were unfiltered, and the grid exports then wrote every row under a box
// that still read "IN". A load empties the boxes.
export async function aLoadEmptiesTheFilterBoxes({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  await page.click(byName("UniToolButton8"));
  await loadView(page, "dbgEntradas", "Cargando información de ENTRADAS... Por favor, espere.");
  const all = await count(page, "dbgEntradas");
  const clave = filterInput(page, "dbgEntradas", 1);
  await clave.fill("IN");
  await clave.press("Enter");
  await waitCountChange(page, "dbgEntradas", all);

  await loadView(page, "dbgEntradas", "Cargando información de ENTRADAS... Por favor, espere.");
  await page.waitForFunction(
    ([g, b]) => document.querySelector(`[data-name=${g}] .orva-grid-count`)?.textContent === b, ["dbgEntradas", all]);
  assert.equal(await clave.inputValue(), "");
  // A filter typed after the load applies to the new rows.
  await clave.fill("IN");
  await clave.press("Enter");
  await waitCountChange(page, "dbgEntradas", all);
  const keys = await page.locator(`${byName("dbgEntradas")} .tabulator-row`).evaluateAll(
    (rows) => rows.map((r) => r.querySelectorAll(".tabulator-cell")[1].textContent));
  assert.ok(keys.length > 0 && keys.every((k) => k.startsWith("IN")), keys.join("|"));
}

// Faults: date filters showed "dd/mm/aaaa" instead of the screen's
// placeholder and cut a chosen date to "15/12/2"; titles were cut without a
// way to read them; numbers stood left; an empty grid offered page "1" next
// to "Página 0 de 0".
export async function entriesTextsFitOrShowWhole({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  await page.click(byName("UniToolButton8"));
  const grid = byName("dbgEntradas");
  await page.locator(`${grid} .orva-grid-count`).waitFor();
  await page.locator(`${grid} .tabulator-paginator`).waitFor({ state: "attached" });
  assert.equal(await page.locator(`${grid} .tabulator-page:visible`).count(), 0);

  assert.equal(await filterInput(page, "dbgEntradas", 3).getAttribute("placeholder"), "Fecha Entrada...");
  assert.equal(await filterInput(page, "dbgEntradas", 4).getAttribute("placeholder"), "Fecha Pago...");
  const titles = await page.locator(`${grid} .tabulator-col-title`).evaluateAll((ts) =>
    ts.map((t) => ({ text: t.textContent, fits: t.scrollWidth <= t.clientWidth, hover: t.title })));
  for (const t of titles) assert.ok(t.fits || t.hover === t.text, JSON.stringify(t));
  assert.ok(titles.some((t) => t.text === "Clave Nva (R1)"));

  await loadView(page, "dbgEntradas", "Cargando información de ENTRADAS... Por favor, espere.");
  assert.ok(await page.locator(`${grid} .tabulator-page:visible`).count() > 0);
  const aligns = await page.locator(`${grid} .tabulator-row`).first().locator(".tabulator-cell").evaluateAll(
    (cells) => cells.map((c) => getComputedStyle(c).textAlign));
  assert.deepEqual(aligns, ["left", "left", "left", "left", "left", "right"]);

  // A date chosen in the 109 px "Fecha Pago" column reads whole.
  const all = await count(page, "dbgEntradas");
  const day = (await firstCell(page, "dbgEntradas", 4)).trim();
  const pago = filterInput(page, "dbgEntradas", 4);
  await pago.fill(day);
  await pago.press("Enter");
  assert.equal(await pago.inputValue(), day);
  assert.ok(await pago.evaluate((i) => i.scrollWidth <= i.clientWidth), "la fecha cabe en su caja");
  await waitCountChange(page, "dbgEntradas", all);
  await page.screenshot({ path: path.join(shots, "entries.png") });
}

// Fault: "Sin registros" stood off-centre in grids wider than their box.
export async function emptyWideGridCentresItsPlaceholder({ page, baseUrl, moduleDir }) {
  await page.setViewportSize({ width: 1000, height: 700 });
  await signIn(page, baseUrl, moduleDir);
  await page.click(byName("UniToolButton3"));
  const grid = byName("dbgProductos");
  const text = page.locator(`${grid} .tabulator-placeholder-contents`);
  await text.waitFor();
  const holder = await page.locator(`${grid} .tabulator-tableholder`).boundingBox();
  const columns = await page.locator(`${grid} .tabulator-headers`).evaluate((h) => h.scrollWidth);
  assert.ok(columns > holder.width, `columnas ${columns} en ${holder.width}`);
  const range = await text.evaluate((e) => {
    const r = document.createRange();
    r.selectNodeContents(e);
    const b = r.getBoundingClientRect();
    return { x: b.x, width: b.width };
  });
  assert.equal(await text.textContent(), "Sin registros");
  assert.ok(Math.abs(range.x + range.width / 2 - (holder.x + holder.width / 2)) <= 10,
    JSON.stringify({ range, holder }));
}

// Titles and filter placeholders of the visible grids that do not read whole:
// a title wider than its box, or a placeholder wider than its input's room.
function cutHeaders() {
  const ctx = document.createElement("canvas").getContext("2d");
  const cut = [];
  for (const grid of document.querySelectorAll(".orva-grid")) {
    if (!grid.offsetParent) continue;
    for (const t of grid.querySelectorAll(".tabulator-col-title"))
      if (t.scrollWidth > t.clientWidth) cut.push(`${grid.dataset.name}: título "${t.textContent}"`);
    for (const input of grid.querySelectorAll(".orva-filter-input")) {
      if (!input.placeholder) continue;
      const box = getComputedStyle(input);
      const ph = getComputedStyle(input, "::placeholder");
      ctx.font = `${ph.fontStyle} ${ph.fontWeight} ${ph.fontSize} ${ph.fontFamily}`;
      const room = input.clientWidth - parseFloat(box.paddingLeft) - parseFloat(box.paddingRight);
      if (ctx.measureText(input.placeholder).width > room) cut.push(`${grid.dataset.name}: filtro "${input.placeholder}"`);
    }
  }
  return cut;
}

// Fault: titles and placeholders were cut at 1366 x 768 ("Fecha Entrada I…",
// "UMT I…", "Bom es Unitar…"). Every grid of every view reads whole.
export async function everyGridHeaderReadsWholeAt1366x768({ page, baseUrl, moduleDir }) {
  await page.setViewportSize({ width: 1366, height: 768 });
  await signIn(page, baseUrl, moduleDir);
  const built = () => page.waitForFunction(() => {
    const grids = [...document.querySelectorAll(".orva-grid")].filter((g) => g.offsetParent);
    return grids.length > 0 && grids.every((g) => g.querySelector(".tabulator-footer .orva-grid-count"));
  });
  const tool = (n) => page.locator(`.orva-toolbar ${byName(n)}`);
  const views = [
    [tool("UniToolButton3"), "dbgProductos"],
    [tool("UniToolButton1"), "dbgMateriales"],
    [tool("UniToolButton8"), "dbgEntradas"],
    [tool("btnSalidas"), "UniDBGrid2"],
    [page.locator(`${byName("UniPanel5")} ${byName("btnDescargas")}`), "dbgDescargas"],
    [tool("btnMatUtilizado"), "dbgMatUtilizado"],
    [tool("UniToolButton5"), "dbgEntradas"],
    [page.locator(".orva-tabhead", { hasText: /^Salidas$/ }), "dbgSalidas"],
  ];
  const seen = new Set();
  const cut = [];
  for (const [button, grid] of views) {
    await button.click();
    await page.locator(`${byName(grid)}:visible`).first().waitFor();
    await built();
    for (const c of await page.evaluate(cutHeaders)) cut.push(c);
    for (const n of await page.evaluate(() =>
      [...document.querySelectorAll(".orva-grid")].filter((g) => g.offsetParent).map((g) => g.dataset.name))) seen.add(n);
  }
  assert.deepEqual(cut, []);
  for (const g of ["dbgProductos", "dbgMateriales", "dbgEntradas", "UniDBGrid2", "dbgDescargas", "dbgMatUtilizado", "dbgSalidas"])
    assert.ok(seen.has(g), `${g} no se revisó: ${[...seen].join(", ")}`);
}

// The staged materials-used view as a clerk meets it: confirmation, the
// progress box with its time stamp, the first page with a true label, paging
// forward and back.
export async function materialsUsedStagedLoadAndPaging({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  await page.click(byName("btnMatUtilizado"));
  await page.locator(input("cbFechaIni")).waitFor();
  // The earliest start the system allows: the widest period of the demo.
  await page.fill(input("cbFechaIni"), "01/01/2000");
  await page.press(input("cbFechaIni"), "Enter");
  await page.click(byName("btnCargarInfo"));
  const { text } = await messageText(page);
  const start = text.match(/(\d{2}\/\d{2}\/\d{4})/)[1];
  await page.fill(input("cbFechaIni"), start);
  await page.press(input("cbFechaIni"), "Enter");

  await page.click(byName("btnCargarInfo"));
  const ask = page.locator(".orva-msg-layer").last();
  await ask.waitFor();
  assert.match(await ask.locator(".orva-msg-text").innerText(), /Deseas proceder con el cargado de información/);
  await ask.locator('[data-answer="yes"]').click();
  await page.locator(".orva-msg-title", { hasText: /^Procesando - \d{2}\/\d{2}\/\d{4}/ }).first().waitFor();

  const label = page.locator(byName("lblPagina"));
  await page.waitForFunction((sel) => /^Página 1 de \d+/.test(document.querySelector(sel)?.textContent || ""),
    byName("lblPagina"), { timeout: 120000 });
  await page.locator(`${byName("dbgMatUtilizado")} .tabulator-row`).first().waitFor();
  // The elapsed-time notice closes the load.
  const done = await messageText(page);
  assert.ok(done.text.length > 0);
  const [, pages, rows] = (await label.textContent()).match(/^Página 1 de (\d+)\s+\|\s+Registros: (\d+)/);
  assert.ok(Number(rows) > 0);
  assert.equal(Number(pages), Math.ceil(Number(rows) / 1000));
  // Fault: the footer said "1,000 registros" beside "Registros: 52475". It
  // counts the page's place among the label's rows.
  const num = (v) => v.toLocaleString("es-MX");
  const onPage = (p) => Math.min(1000, Number(rows) - (p - 1) * 1000);
  await page.waitForFunction(([g, t]) => document.querySelector(`[data-name=${g}] .orva-grid-count`)?.textContent === t,
    ["dbgMatUtilizado", `1–${num(onPage(1))} de ${num(Number(rows))} registros`]);
  // Fault: the whole numbers "Consecutivo Det. Fact." and "Nivel" stood left.
  const aligns = await page.locator(`${byName("dbgMatUtilizado")} .tabulator-row`).first().locator(".tabulator-cell")
    .evaluateAll((cells) => cells.map((c) => getComputedStyle(c).textAlign));
  assert.equal(aligns[0], "right");
  assert.equal(aligns[7], "right");
  assert.equal(aligns[1], "left");
  // Fault: "Exportar a CSV" wrote the page shown as if it were everything.
  const [csv] = await Promise.all([page.waitForEvent("download"), page.click(byName("btnExportarCSV"))]);
  assert.equal(csv.suggestedFilename(), `MatUtilizado página 1 de ${pages}.csv`);
  assert.match(await page.locator(".orva-toast", { hasText: "página 1 de" }).first().textContent(),
    new RegExp(`^Se exportó solo la página 1 de ${pages} \\(registros 1 a ${onPage(1)} de ${rows}\\)\\.`));
  if (Number(pages) > 1) {
    await page.click(byName("btnSiguiente"));
    await page.waitForFunction((sel) => /^Página 2 de/.test(document.querySelector(sel)?.textContent || ""),
      byName("lblPagina"));
    await page.waitForFunction(([g, t]) => document.querySelector(`[data-name=${g}] .orva-grid-count`)?.textContent === t,
      ["dbgMatUtilizado", `${num(1001)}–${num(1000 + onPage(2))} de ${num(Number(rows))} registros`]);
    await page.click(byName("btnAnterior"));
    await page.waitForFunction((sel) => /^Página 1 de/.test(document.querySelector(sel)?.textContent || ""),
      byName("lblPagina"));
  }
}

// A period report as a clerk asks for it: period, confirmation, mask, the
// preview with a PDF served only to this session, "Cerrar", and a second
// generation at a new address.
export async function entriesReportPreviewOfThisSessionOnly({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  await page.click(byName("UniToolButton4"));
  await page.locator(input("cbFechaIni")).waitFor();
  // The report buttons show their picture above the whole caption.
  const glyph = await page.locator(`${byName("UniBitBtn7")} img`).boundingBox();
  const caption = await page.locator(`${byName("UniBitBtn7")} .orva-btn-caption`).boundingBox();
  const button = await page.locator(byName("UniBitBtn7")).boundingBox();
  assert.deepEqual([glyph.width, glyph.height], [48, 48]);
  assert.ok(caption.y >= glyph.y + glyph.height && caption.y + caption.height <= button.y + button.height, "texto bajo el icono y dentro del botón");
  await page.fill(input("cbFechaIni"), "01/01/2000");
  await page.press(input("cbFechaIni"), "Enter");
  await page.click(byName("UniBitBtn7"));
  const { text } = await messageText(page);
  const start = text.match(/(\d{2}\/\d{2}\/\d{4})/)[1];
  await page.fill(input("cbFechaIni"), start);
  await page.press(input("cbFechaIni"), "Enter");

  const generate = async () => {
    await page.click(byName("UniBitBtn7"));
    const ask = page.locator(".orva-msg-layer").last();
    await ask.waitFor();
    assert.match(await ask.locator(".orva-msg-text").innerText(), /generación del reporte/);
    await ask.locator('[data-answer="yes"]').click();
    await page.locator(".orva-mask-text", { hasText: "Generando reporte de ENTRADA" }).waitFor();
    await page.waitForFunction((sel) => {
      const f = document.querySelector(`${sel} iframe`);
      return f && f.src.includes("/ui/cache/") && f.offsetParent !== null;
    }, byName("UniURLFrame1"), { timeout: 180000 });
    await page.waitForFunction(() => !document.querySelector(".orva-mask"));
    return page.locator(`${byName("UniURLFrame1")} iframe`).evaluate((f) => f.src);
  };

  const first = await generate();
  // The preview is a window of its own (865 x 494 inside, no title bar),
  // centred over a mask that takes every click meant for the screen below.
  const win = page.locator(`.orva-window${byName("frmReportePreview")}`);
  const box = await win.boundingBox();
  assert.deepEqual([Math.round(box.width), Math.round(box.height)], [867, 496]);
  assert.equal(await win.locator(".orva-window-header").isVisible(), false);
  assert.equal(await page.locator(".orva-modal-backdrop").isVisible(), true);
  const hit = await page.locator(byName("UniBitBtn7")).evaluate((b) => {
    const r = b.getBoundingClientRect();
    const under = document.elementFromPoint(r.left + 3, r.top + 3);
    return under.className;
  });
  assert.match(hit, /orva-modal-backdrop/);
  assert.equal(await page.locator(byName("UniBitBtn7")).evaluate((b) => !!b.closest("[inert]")), true);
  // The frame shows a PDF of this session's cache folder.
  assert.match(first, new RegExp(`^${baseUrl.replace(/\/$/, "")}/ui/cache/[0-9a-f]{32}/[0-9a-f]+\\.pdf$`));
  const pdf = await page.request.get(first);
  assert.equal(pdf.status(), 200);
  assert.equal((await pdf.body()).subarray(0, 5).toString(), "%PDF-");
  assert.match(pdf.headers()["content-disposition"], /^inline/);
  // Another browser (no session cookie) gets nothing at that address.
  const stranger = await fetch(first);
  assert.equal(stranger.status, 404);

  await page.click(byName("UniButton1"));  // "Cerrar"
  await page.waitForFunction((sel) => !document.querySelector(sel), byName("frmReportePreview"));
  assert.equal(await page.locator(".orva-modal-backdrop").count(), 0);
  assert.equal(await page.locator(byName("UniBitBtn7")).isEnabled(), true);
  assert.equal(await page.locator(byName("UniBitBtn7")).evaluate((b) => !!b.closest("[inert]")), false);

  const second = await generate();
  assert.notEqual(second, first);
}

// The exits screen as a clerk meets it: the exits page loads; "Descargas"
// brings the discharges page, whose staged load, filter and part-file report
// work there; switching back and forth keeps each page's rows and filter.
export async function exitsDischargesSwitchStagedLoadFilterAndExport({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  await page.click(`.orva-toolbar ${byName("btnSalidas")}`);
  const toggle = (n) => page.locator(`${byName("UniPanel5")} ${byName(n)}`);
  await toggle("btnSalidas").waitFor();
  assert.equal(await toggle("btnSalidas").getAttribute("aria-pressed"), "true");
  // Each toggle shows its 48 x 48 icon above its caption.
  const icon = await toggle("btnSalidas").locator("img").boundingBox();
  const caption = await toggle("btnSalidas").locator(".orva-btn-caption").boundingBox();
  assert.deepEqual([icon.width, icon.height], [48, 48]);
  assert.ok(caption.y >= icon.y + icon.height, "el texto va debajo del icono");

  // The earliest start the system allows, on both pages.
  await page.fill(input("cbFechaIni2"), "01/01/2000");
  await page.press(input("cbFechaIni2"), "Enter");
  await page.click(byName("UniBitBtn7"));
  const { text } = await messageText(page);
  const start = text.match(/(\d{2}\/\d{2}\/\d{4})/)[1];
  await page.fill(input("cbFechaIni2"), start);
  await page.press(input("cbFechaIni2"), "Enter");
  await page.click(byName("UniBitBtn7"));
  await page.locator(".orva-mask-text", { hasText: "Cargando información de SALIDAS... Por favor, espere." }).waitFor();
  await page.locator(`${byName("UniDBGrid2")} .tabulator-row`).first().waitFor();
  await page.waitForFunction(() => !document.querySelector(".orva-mask"));
  const exits = await count(page, "UniDBGrid2");

  // "Descargas": the other page, nothing loaded yet.
  await toggle("btnDescargas").click();
  await page.locator(input("cbFechaIni")).waitFor();
  assert.equal(await page.locator(byName("UniDBGrid2")).isVisible(), false);
  assert.equal(await page.locator(byName("lblPagina")).textContent(), "Paginas:");
  await page.fill(input("cbFechaIni"), start);
  await page.press(input("cbFechaIni"), "Enter");
  await page.click(byName("btnCargarInfo"));
  const ask = page.locator(".orva-msg-layer").last();
  await ask.waitFor();
  await ask.locator('[data-answer="yes"]').click();
  await page.locator(".orva-msg-title", { hasText: /^Procesando - \d{2}\/\d{2}\/\d{4}/ }).first().waitFor();
  const labelText = () => page.locator(byName("lblPagina")).textContent();
  await page.waitForFunction((sel) => /^Página 1 de \d+/.test(document.querySelector(sel)?.textContent || ""),
    byName("lblPagina"), { timeout: 120000 });
  await page.locator(`${byName("dbgDescargas")} .tabulator-row`).first().waitFor();
  await messageText(page);  // the elapsed-time notice
  const unfiltered = await labelText();
  await page.screenshot({ path: path.join(shots, "discharges.png") });
  const total = Number(unfiltered.match(/Registros: (\d+)/)[1]);
  assert.ok(total > 0);

  // A filter on the import declaration keeps the rows that begin with it.
  const declaration = (await firstCell(page, "dbgDescargas")).trim();
  await filterInput(page, "dbgDescargas", 0).fill(declaration);
  await filterInput(page, "dbgDescargas", 0).press("Enter");
  await page.waitForFunction(([sel, b]) => document.querySelector(sel)?.textContent !== b,
    [byName("lblPagina"), unfiltered]);
  const filtered = await labelText();
  const kept = Number(filtered.match(/Registros: (\d+)/)[1]);
  assert.ok(kept > 0 && kept <= total, filtered);
  const cells = await page.locator(`${byName("dbgDescargas")} .tabulator-row .tabulator-cell:first-child`).allTextContents();
  assert.ok(cells.every((c) => c.startsWith(declaration)), cells.join("|"));

  // Back and forth: each page as it was left.
  await toggle("btnSalidas").click();
  await page.locator(byName("UniDBGrid2")).waitFor();
  assert.equal(await count(page, "UniDBGrid2"), exits);
  assert.equal(await toggle("btnDescargas").getAttribute("aria-pressed"), "false");
  await toggle("btnDescargas").click();
  await page.locator(byName("dbgDescargas")).waitFor();
  assert.equal(await labelText(), filtered);

  // The part-file report of the filtered table, read back.
  await page.click(byName("btnExportarReporte"));
  const exported = page.locator(".orva-msg-layer", { hasText: "Exportación" }).last();
  await exported.waitFor({ timeout: 120000 });
  const href = await exported.locator("a").first().getAttribute("href");
  const file = await page.request.get(new URL(href, baseUrl).href);
  assert.equal(file.status(), 200);
  const lines = (await file.body()).toString("utf8").replace(/^\uFEFF/, "").split("\r\n");
  assert.match(lines[0], /^Información aduanera de Salidas, Contribuyente: /);
  assert.match(lines[1], /^PedimentoImp,FechaEntPedImp,.*,ConsecutivoSaldo,Consecutivo$/);
  const data = lines.slice(2).filter((l) => l.length > 0);
  assert.equal(data.length, kept);
  assert.ok(data.every((l) => l.startsWith(declaration + ",")), data[0]);
  await exported.locator('[data-answer="ok"]').click();
  assert.equal(await page.locator(byName("btnExportarReporte")).isEnabled(), true);

  // Clearing the filter gives the whole table back.
  await page.click(`${byName("dbgDescargas")} .orva-grid-clear`);
  await page.waitForFunction(([sel, b]) => document.querySelector(sel)?.textContent === b,
    [byName("lblPagina"), unfiltered]);

  // "DESCARGAS por Periodo" of the reports screen: back to this screen on
  // its discharges page, as it was left.
  await toggle("btnSalidas").click();
  await page.click(`.orva-toolbar ${byName("UniToolButton4")}`);
  await page.click(byName("UniBitBtn1"));
  const note = await messageText(page);
  assert.match(note.text, /^Se abrirá la pantalla de Salidas, en la cual se encuentra la sección de Descargas/);
  await page.locator(byName("dbgDescargas")).waitFor();
  assert.equal(await toggle("btnDescargas").getAttribute("aria-pressed"), "true");
  assert.equal(await toggle("btnSalidas").getAttribute("aria-pressed"), "false");
  assert.equal(await labelText(), unfiltered);
}
