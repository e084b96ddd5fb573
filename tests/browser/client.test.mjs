// Browser client against the protocol mock (run.mjs --mock): rendering,
// events and the values they carry, grids, boxes, timers, the push channel,
// the script API running the screens' scripts, failures and page changes.
import assert from "node:assert/strict";

export const target = "mock";

const CAPTCHA = "aB3x%";
const byName = (n) => `[data-name="${n}"]`;
const input = (n) => `${byName(n)} input`;
const box = ".orva-msg-layer";

async function open(page, baseUrl) {
  await page.goto(baseUrl);
  await page.waitForSelector(byName("btnEntrar"));
}

async function mockLog(page, baseUrl) {
  const res = await page.request.get(baseUrl + "mock/log");
  return res.json();
}

async function events(page, baseUrl, filter = () => true) {
  return (await mockLog(page, baseUrl)).log.filter((e) => e.kind === "event" && filter(e));
}

async function mockSet(page, baseUrl, values) {
  await page.request.post(baseUrl + "mock/set", { data: values });
}

// The message box on top: its title, text and buttons.
async function topBox(page) {
  const layer = page.locator(box).last();
  await layer.waitFor();
  return {
    layer,
    title: (await layer.locator(".orva-msg-title").textContent()).trim(),
    text: (await layer.locator(".orva-msg-text").innerText()).trim(),
  };
}

async function answerBox(page, answer) {
  await page.locator(box).last().locator(`[data-answer="${answer}"]`).click();
}

async function signIn(page, baseUrl) {
  await open(page, baseUrl);
  await page.fill(input("UniEdit1"), CAPTCHA);
  await page.fill(input("edtUsuario"), "demo");
  await page.fill(input("edtPasswd"), "demo");
  await page.click(byName("btnEntrar"));
  await page.waitForSelector(byName("UniToolBar1"));
}

async function loadGrid(page) {
  await page.click(byName("btnCargar"));
  await page.waitForSelector(`${byName("UniDBGrid1")} .tabulator-row`);
  await page.waitForFunction(() => !document.querySelector(".orva-mask"));
}

const firstCells = (page, n = 1) => page.$$eval(`${"[data-name=UniDBGrid1]"} .tabulator-row`,
  (rows, n) => rows.slice(0, n).map((r) => r.querySelector(".tabulator-cell").textContent), n);

const countText = (page) => page.locator(`${byName("UniDBGrid1")} .orva-grid-count`).textContent();

export async function loginFormLayoutAndFocus({ page, baseUrl }) {
  await open(page, baseUrl);
  const win = await page.locator(byName("UniLoginForm1")).boundingBox();
  const vp = page.viewportSize();
  assert.equal(Math.round(win.width), 605, "el ancho de la forma es el del servidor");
  assert.ok(Math.abs(win.x + win.width / 2 - vp.width / 2) <= 1, "forma centrada a lo ancho");
  assert.ok(Math.abs(win.y + win.height / 2 - vp.height / 2) <= 1, "forma centrada a lo alto");
  assert.equal(await page.locator(".orva-window-title").textContent(), "Login, Versión: 1.0.0.0");

  // The top band docks over the full width; the background panel fills the rest.
  const band = await page.locator(byName("UniPanel2")).boundingBox();
  const back = await page.locator(byName("UniPanel4")).boundingBox();
  assert.equal(Math.round(band.height), 41);
  assert.equal(Math.round(band.width), 603);
  assert.equal(Math.round(back.y), Math.round(band.y + band.height));
  assert.equal(await page.locator(byName("UniPanel2")).evaluate((e) => getComputedStyle(e).backgroundColor), "rgb(42, 127, 139)");
  assert.equal(await page.locator(`${byName("UniPanel2")} .orva-panel-caption`).evaluate((e) => [e.textContent, getComputedStyle(e).fontSize, getComputedStyle(e).color].join("|")),
    "Módulo C - ORVA 24|20px|rgb(255, 255, 255)");

  // Absolute placement inside the panel, labels and field labels.
  const edit = await page.locator(byName("UniEdit1")).boundingBox();
  assert.deepEqual([Math.round(edit.x - back.x), Math.round(edit.y - back.y)], [200, 158]);
  assert.equal(await page.locator(`${byName("edtPasswd")} label`).textContent(), "Contraseña:");
  assert.equal(await page.locator(input("edtPasswd")).getAttribute("type"), "password");
  assert.equal(await page.locator(byName("LblRFC")).textContent(), "RFC: MNO010101AB1");

  // A glyph button without caption shows its picture at its own size.
  const glyph = await page.locator(`${byName("UniBitBtn1")} img`).boundingBox();
  assert.deepEqual([glyph.width, glyph.height], [24, 24]);

  // Hidden second-step controls, combo items and selection, tab stops.
  assert.equal(await page.locator(byName("edtAuthCode")).isVisible(), false);
  const options = await page.locator(`${byName("cbThemes")} option`).allTextContents();
  assert.equal(options.length, 16);
  assert.equal(await page.locator(`${byName("cbThemes")} select`).inputValue(), "Crisp");
  assert.equal(await page.locator(`${byName("cbThemes")} select`).getAttribute("tabindex"), "-1");

  // The focus op put the caret in the captcha field; the title op set the page title.
  assert.equal(await page.evaluate(() => document.activeElement.closest("[data-name]").dataset.name), "UniEdit1");
  assert.equal(await page.title(), "ORVA Pradel 24");
}

export async function eventsCarryOnlyChangedValues({ page, baseUrl }) {
  await open(page, baseUrl);
  await page.fill(input("UniEdit1"), "zzz");
  await page.fill(input("edtUsuario"), "demo");
  await page.click(byName("btnEntrar"));
  let b = await topBox(page);
  assert.equal(b.text, "Captcha incorrecto, vuelve a intentar.");
  await answerBox(page, "ok");
  await page.locator(box).waitFor({ state: "detached" });

  // Same click again: nothing changed, so no values travel.
  await page.click(byName("btnEntrar"));
  await topBox(page);
  await answerBox(page, "ok");

  const ev = await events(page, baseUrl);
  const ids = Object.fromEntries(["UniEdit1", "edtUsuario"].map((n) => [n, ev.find((e) => e.name === n)?.id]));
  // Leaving each field raised its change event, which carried its value
  // once; the clicks after it carry nothing more.
  const changes = ev.filter((e) => e.event === "change");
  assert.deepEqual(changes.map((e) => e.values), [{ [ids.UniEdit1]: "zzz" }, { [ids.edtUsuario]: "demo" }]);
  const clicks = ev.filter((e) => e.name === "btnEntrar" && e.event === "click");
  assert.deepEqual(clicks.map((e) => e.values), [{}, {}]);
  const seqs = ev.map((e) => e.seq);
  assert.deepEqual(seqs, [...seqs].sort((a, x) => a - x), "seq crece en el orden de envío");
  assert.equal(new Set(seqs).size, seqs.length);
}

export async function serverUpdateClearsPasswordAndEnterSendsKeypress({ page, baseUrl }) {
  await open(page, baseUrl);
  await page.fill(input("UniEdit1"), CAPTCHA.toLowerCase());
  await page.fill(input("edtUsuario"), "DEMO");
  await page.fill(input("edtPasswd"), "mala");
  await page.press(input("edtPasswd"), "Enter");
  const b = await topBox(page);
  assert.equal(b.text, "Contraseña incorrecta.");
  assert.equal(await page.locator(input("edtPasswd")).inputValue(), "", "la actualización del servidor vacía la contraseña");
  await answerBox(page, "ok");
  const key = await events(page, baseUrl, (e) => e.event === "keypress");
  assert.equal(key.length, 1);
  assert.deepEqual(key[0].params, { key: 13 });
  assert.equal(key[0].name, "edtPasswd");
  // No blur happened: the key event itself carried the typed password.
  assert.deepEqual(key[0].values, { [key[0].id]: "mala" });

  // After the server cleared it, typing again sends the new value.
  await page.fill(input("edtPasswd"), "demo");
  await page.press(input("edtPasswd"), "Enter");
  await page.waitForSelector(byName("UniToolBar1"));
}

export async function comboChangeAndCookieScript({ page, baseUrl }) {
  await open(page, baseUrl);
  await page.selectOption(`${byName("cbThemes")} select`, "uni_kde");
  const b = await topBox(page);
  assert.equal(b.text, "El tema se aplicará en el próximo reinicio de la aplicación.");
  const [ev] = await events(page, baseUrl, (e) => e.name === "cbThemes");
  assert.deepEqual(ev.params, { text: "uni_kde", itemIndex: 9 });
  assert.deepEqual(Object.values(ev.values), ["uni_kde"]);
  assert.match(await page.evaluate(() => document.cookie), /SelectedTheme=uni_kde/);
}

export async function mainWindowToolbarAndHtmlMessage({ page, baseUrl }) {
  await signIn(page, baseUrl);
  assert.equal(await page.title(), "ORVA Pradel 24 (Apartado C)");
  const win = await page.locator(byName("MainForm")).boundingBox();
  assert.deepEqual([win.x, win.y, win.width, win.height], [0, 0, 1280, 800], "la ventana principal llena la página");
  const captions = await page.locator(".orva-toolbutton-caption").allTextContents();
  assert.deepEqual(captions.slice(0, 3), ["Contribuyente", "Productos", ""]);
  const img = await page.locator(`${byName("UniToolButton3")} img`).boundingBox();
  assert.deepEqual([img.width, img.height], [40, 40]);
  const cap = await page.locator(`${byName("UniToolButton3")} .orva-toolbutton-caption`).boundingBox();
  assert.ok(cap.y >= img.y + img.height, "el texto va debajo de la imagen");
  // The pages control takes the room left under the tool bar.
  const bar = await page.locator(byName("UniToolBar1")).boundingBox();
  const pages = await page.locator(byName("UniPageControlPantallas")).boundingBox();
  assert.equal(pages.y, bar.y + bar.height);
  assert.equal(pages.y + pages.height, 800);

  await page.click(byName("btnMensaje"));
  const b = await topBox(page);
  assert.equal(b.title, "Aviso");
  assert.equal(await b.layer.locator(".orva-msg-text b").textContent(), "Negritas", "el mensaje admite HTML");
  await page.keyboard.press("Enter");
  await page.locator(box).waitFor({ state: "detached" });
  // A quick event never polls the push channel.
  assert.equal((await mockLog(page, baseUrl)).log.filter((e) => e.kind === "sync").length, 0);
}

export async function directLoadMaskAndProgressiveRows({ page, baseUrl }) {
  await signIn(page, baseUrl);
  // Before any load the grid asks once and gets no rows.
  await page.waitForSelector(`${byName("UniDBGrid1")} .tabulator-placeholder`);
  await page.click(byName("btnCargar"));
  await page.waitForSelector(`${byName("frmProductos")} > .orva-mask`);
  assert.equal(await page.locator(`${byName("frmProductos")} .orva-mask-text`).textContent(),
    "Cargando información de PRODUCTOS... Por favor, espere.");
  assert.equal(await page.locator(byName("btnCargar")).isDisabled(), true);
  await page.waitForSelector(`${byName("UniDBGrid1")} .tabulator-row`);
  await page.waitForFunction(() => !document.querySelector(".orva-mask"));
  assert.equal(await page.locator(byName("btnCargar")).isDisabled(), false);
  assert.equal(await countText(page), "5,000 registros");
  assert.deepEqual(await firstCells(page, 2), ["P00001", "P00002"]);

  // Scrolling to the end fetches further windows, never the whole set.
  const holder = page.locator(`${byName("UniDBGrid1")} .tabulator-tableholder`);
  for (let i = 0; i < 3; i++) {
    await holder.evaluate((e) => { e.scrollTop = e.scrollHeight; });
    await page.waitForTimeout(250);
  }
  const rows = (await mockLog(page, baseUrl)).log.filter((e) => e.kind === "rows");
  const afterLoad = rows.slice(1);
  assert.deepEqual(afterLoad.slice(0, 2).map((r) => [r.start, r.count]), [[0, 200], [200, 200]]);
  assert.ok(afterLoad.every((r) => r.count === 200));
  assert.ok(afterLoad.length < 25, "se piden ventanas a medida que se desplaza");
}

export async function pagedGridFollowsServerPageSize({ page, baseUrl }) {
  await signIn(page, baseUrl);
  await loadGrid(page);
  await page.fill(input("spnTamano"), "50");
  await page.check(input("chkPaginado"));
  await page.waitForSelector(`${byName("UniDBGrid1")} .tabulator-paginator`);
  const changes = await events(page, baseUrl, (e) => e.event === "change" && (e.name === "spnTamano" || e.name === "chkPaginado"));
  assert.deepEqual(changes.map((e) => [e.name, Object.values(e.values)]), [["spnTamano", [50]], ["chkPaginado", [true]]],
    "la casilla y el número viajan como valores: true y 50 (número)");
  await page.locator(`${byName("UniDBGrid1")} .tabulator-page-counter`, { hasText: "Página 1 de 100" }).waitFor();
  await page.click(`${byName("UniDBGrid1")} .tabulator-page[data-page="next"]`);
  await page.waitForFunction(() => document.querySelector("[data-name=UniDBGrid1] .tabulator-row .tabulator-cell")?.textContent === "P00051");
  const rows = (await mockLog(page, baseUrl)).log.filter((e) => e.kind === "rows").slice(-2);
  assert.deepEqual(rows.map((r) => [r.start, r.count]), [[0, 50], [50, 50]]);
  assert.match(await page.locator(`${byName("UniDBGrid1")} .tabulator-page-counter`).textContent(), /Página 2 de 100/);
}

export async function headerFiltersSendEveryColumnDebounced({ page, baseUrl }) {
  await signIn(page, baseUrl);
  await loadGrid(page);
  const filterInput = (i) => page.locator(`${byName("UniDBGrid1")} .tabulator-col`).nth(i).locator(".orva-filter-input");
  const filterEvents = () => events(page, baseUrl, (e) => e.event === "filter" || e.event === "clearfilters");

  // Entering and leaving an empty box sends nothing.
  await filterInput(4).click();
  await filterInput(0).click();
  await page.waitForTimeout(100);
  assert.equal((await filterEvents()).length, 0);

  // Typing: one event after the pause, holding every filterable column.
  await filterInput(0).pressSequentially("P0001", { delay: 80 });
  await page.waitForTimeout(900);
  let fe = await filterEvents();
  assert.equal(fe.length, 1, "una sola petición tras dejar de escribir");
  assert.deepEqual(fe[0].params, { values: { Pro_Clave: "P0001", Pro_Descripcion: "", Pro_Fecha: "", Pro_UM: "" } });
  await page.waitForFunction(() => document.querySelector("[data-name=UniDBGrid1] .orva-grid-count").textContent === "10 registros");
  assert.deepEqual(await firstCells(page, 1), ["P00010"]);
  // Leaving the field with the same text sends nothing more.
  await filterInput(1).click();
  await page.waitForTimeout(100);
  assert.equal((await filterEvents()).length, 1);

  // Enter sends at once; a date typed dd/mm/yyyy travels as yyyy-mm-dd; a
  // date that does not exist is put back and sends nothing.
  await filterInput(1).fill("modelo 2");
  await filterInput(1).press("Enter");
  await filterInput(2).fill("31/02/2024");
  await filterInput(2).press("Enter");
  assert.equal(await filterInput(2).inputValue(), "");
  await filterInput(2).fill("5/1/2024");
  await filterInput(2).press("Enter");
  assert.equal(await filterInput(2).inputValue(), "05/01/2024");
  await page.waitForTimeout(300);
  fe = await filterEvents();
  assert.deepEqual(fe.slice(1).map((e) => e.params.values), [
    { Pro_Clave: "P0001", Pro_Descripcion: "modelo 2", Pro_Fecha: "", Pro_UM: "" },
    { Pro_Clave: "P0001", Pro_Descripcion: "modelo 2", Pro_Fecha: "2024-01-05", Pro_UM: "" },
  ]);

  // The clear mark of one filter, then the clear-filters control.
  await page.locator(`${byName("UniDBGrid1")} .tabulator-col`).nth(0).locator(".orva-filter-clear").click();
  await page.click(`${byName("UniDBGrid1")} .orva-grid-clear`);
  await page.waitForTimeout(300);
  fe = await filterEvents();
  assert.deepEqual(fe.slice(3).map((e) => [e.event, e.params.values?.Pro_Clave]), [["filter", ""], ["clearfilters", undefined]]);
  for (let i = 0; i < 3; i++) assert.equal(await filterInput(i).inputValue(), "");
  await page.waitForFunction(() => document.querySelector("[data-name=UniDBGrid1] .orva-grid-count").textContent === "5,000 registros");

  // The calendar of a date filter picks a day.
  await page.locator(`${byName("UniDBGrid1")} .orva-filter-cal`).click();
  await page.waitForSelector(".orva-calendar");
  await page.locator(".orva-calendar .orva-cal-day", { hasText: /^7$/ }).click();
  await page.waitForTimeout(300);
  const last = (await filterEvents()).pop();
  assert.match(last.params.values.Pro_Fecha, /^\d{4}-\d{2}-07$/);

  // A new load that drops the filters on the server empties the boxes
  // without sending anything.
  const sent = (await filterEvents()).length;
  await filterInput(1).fill("caja");
  await page.click(byName("btnCargar"));
  await page.waitForFunction(() => document.querySelector("[data-name=UniDBGrid1] .orva-grid-count").textContent === "5,000 registros");
  await page.waitForFunction(() => !document.querySelector(".orva-mask"));
  for (let i = 0; i < 3; i++) assert.equal(await filterInput(i).inputValue(), "");
  assert.equal((await filterEvents()).length, sent + 1, "sólo el filtro de la caja al salir de ella");
}

export async function headerClickSortsOnTheServer({ page, baseUrl }) {
  await signIn(page, baseUrl);
  await loadGrid(page);
  const title = (t) => page.locator(`${byName("UniDBGrid1")} .tabulator-col-title`, { hasText: t });
  await title("Clave").click();
  await page.waitForTimeout(300);
  await title("Clave").click();
  await page.waitForFunction(() => document.querySelector("[data-name=UniDBGrid1] .tabulator-row .tabulator-cell")?.textContent === "P05000");
  // A click in a filter box is not a header click, nor is a click on a
  // column that does not sort (no sort mark either).
  await page.locator(`${byName("UniDBGrid1")} .orva-filter-input`).first().click();
  await title("UM").click();
  assert.equal(await page.locator(`${byName("UniDBGrid1")} .tabulator-col.orva-sortable`).count(), 4);
  await page.waitForTimeout(200);
  const sorts = await events(page, baseUrl, (e) => e.event === "sort");
  assert.deepEqual(sorts.map((e) => e.params), [{ field: "Pro_Clave", dir: "asc" }, { field: "Pro_Clave", dir: "desc" }]);
  assert.equal(await page.locator(`${byName("UniDBGrid1")} .tabulator-col.orva-sorted-desc .tabulator-col-title`).textContent(), "Clave");

  // A new load comes in the statement's order: no column stays marked.
  await page.click(byName("btnCargar"));
  await page.waitForFunction(() => document.querySelector("[data-name=UniDBGrid1] .tabulator-row .tabulator-cell")?.textContent === "P00001");
  assert.equal(await page.locator(`${byName("UniDBGrid1")} .tabulator-col.orva-sorted-desc, ${byName("UniDBGrid1")} .tabulator-col.orva-sorted-asc`).count(), 0);
}

export async function confirmAnswersAndStagedLoadScripts({ page, baseUrl, consoleLines }) {
  await signIn(page, baseUrl);
  const frameId = await page.locator(byName("frmProductos")).getAttribute("data-id");

  await page.click(byName("btnEtapas"));
  let b = await topBox(page);
  assert.match(b.text, /^¿Deseas proceder con el cargado de información\?/);
  assert.deepEqual(await b.layer.locator(".orva-msg-buttons button").allTextContents(), ["Sí", "No"]);
  await answerBox(page, "no");
  await page.waitForTimeout(200);
  await page.click(byName("btnEtapas"));
  await topBox(page);
  await answerBox(page, "yes");

  // The progress box of the staged load, then the elapsed-time notice once
  // the grid shows rows and is no longer loading.
  b = await topBox(page);
  assert.equal(b.title, "Procesando - 15/01/2025 10:32:07 am");
  assert.equal(b.text, "Por favor espere mientras se preparan y se cargan resultados...");
  assert.equal(await b.layer.locator(".orva-progress.wait").count(), 1);
  assert.equal(await b.layer.locator(".orva-window-close").isVisible(), false, "closable:false");
  await page.waitForFunction(() => document.querySelector(".orva-msg-title")?.textContent === "Proceso Completado", null, { timeout: 10000 });
  b = await topBox(page);
  assert.equal(b.text, "Tiempo total: 00:00:01");
  assert.ok(await page.locator("[data-name=UniDBGrid1] .tabulator-row").count() > 0);
  // Two blanks each side of the bar, as rendered.
  assert.equal(await page.locator(byName("lblPagina")).innerText(), "Página 1 de 5  |  Registros: 5000");
  await answerBox(page, "ok");

  const confirms = await events(page, baseUrl, (e) => e.event === "confirm");
  assert.deepEqual(confirms.map((e) => [e.id, e.params.answer]), [[frameId, "no"], [frameId, "yes"]]);
  assert.deepEqual(consoleLines.filter((l) => l.startsWith("[error]") || l.startsWith("[pageerror]")), []);
}

export async function stagedLoadWithoutRowsShowsToast({ page, baseUrl }) {
  await signIn(page, baseUrl);
  await mockSet(page, baseUrl, { stagedEmpty: true });
  await page.click(byName("btnEtapas"));
  await topBox(page);
  await answerBox(page, "yes");
  const toast = page.locator(".orva-toast");
  await toast.waitFor();
  assert.equal(await toast.textContent(), "No se encontraron registros para el período seleccionado.");
  const bounds = await toast.boundingBox();
  assert.ok(bounds.y < 100, "el aviso sale arriba");
  await page.waitForTimeout(800);
  assert.equal(await page.locator(box).count(), 0, "sin caja de progreso ni aviso de tiempo");
  assert.equal(await page.locator(byName("lblPagina")).textContent(), "Sin datos");
  await toast.waitFor({ state: "detached", timeout: 6000 });
}

export async function timerSendsOneEventAtATime({ page, baseUrl }) {
  await signIn(page, baseUrl);
  await page.click(byName("btnPulso"));
  const deadline = Date.now() + 6000;
  let state;
  do {
    await page.waitForTimeout(200);
    state = await mockLog(page, baseUrl);
  } while (state.ticks < 3 && Date.now() < deadline);
  await page.waitForTimeout(800);
  state = await mockLog(page, baseUrl);
  const ticks = state.log.filter((e) => e.kind === "event" && e.name === "tmrPulso");
  assert.equal(ticks.length, 3, "tres disparos y el servidor lo apaga");
  assert.equal(state.tickerOverlap, 0);
  for (let i = 1; i < ticks.length; i++) {
    const gap = ticks[i].at - ticks[i - 1].done;
    assert.ok(gap >= 140, `el temporizador cuenta de nuevo tras la respuesta (espera ${gap} ms)`);
  }
}

export async function masksOverControlAndPage({ page, baseUrl }) {
  await signIn(page, baseUrl);
  await page.click(byName("btnMascara"));
  await page.waitForSelector(".orva-page-mask .orva-mask-text");
  assert.equal(await page.locator(".orva-page-mask .orva-mask-text").textContent(), "Espere...");
  assert.equal(await page.locator(`${byName("frmProductos")} > .orva-mask .orva-mask-text`).textContent(),
    "Cargando información de PRODUCTOS... Por favor, espere.");
  // The page mask takes the clicks.
  const hit = await page.evaluate(() => document.elementFromPoint(640, 400).closest(".orva-page-mask") !== null);
  assert.equal(hit, true);
  await page.waitForFunction(() => !document.querySelector(".orva-mask"), null, { timeout: 3000 });

  // The same page mask from a script.
  await page.evaluate(() => Ext.getBody().mask("Procesando..."));
  assert.equal(await page.locator(".orva-page-mask .orva-mask-text").textContent(), "Procesando...");
  await page.evaluate(() => Ext.getBody().unmask());
  assert.equal(await page.locator(".orva-page-mask").count(), 0);
}

// A modal window over the main one: its client size without a title bar,
// centred, a shade that takes the clicks and an inert window below, a grip
// that resizes it, and "Cerrar" giving the window below back.
export async function modalWindowCoversTheMainWindowUntilClosed({ page, baseUrl }) {
  await signIn(page, baseUrl);
  await page.click(byName("btnVentana"));
  const win = page.locator(byName("frmVentana"));
  await win.waitFor();
  await page.waitForFunction(() => document.querySelector(".orva-modal-backdrop"));
  const b = await win.boundingBox();
  assert.deepEqual([Math.round(b.width), Math.round(b.height)], [402, 202]);  // 400 x 200 inside a 1 px border
  const vp = page.viewportSize();
  assert.ok(Math.abs(b.x + b.width / 2 - vp.width / 2) <= 1, `centrada: ${b.x}`);
  assert.equal(await win.locator(".orva-window-header").isVisible(), false);
  const hit = await page.locator(byName("btnCargar")).evaluate((e) => {
    const r = e.getBoundingClientRect();
    return document.elementFromPoint(r.left + 5, r.top + 5).className;
  });
  assert.match(hit, /orva-modal-backdrop/);
  assert.equal(await page.locator(byName("MainForm")).evaluate((e) => e.inert), true);

  const g = await win.locator(".orva-window-grip").boundingBox();
  await page.mouse.move(g.x + 5, g.y + 5);
  await page.mouse.down();
  await page.mouse.move(g.x + 55, g.y + 25, { steps: 4 });
  await page.mouse.up();
  const r = await win.boundingBox();
  assert.ok(Math.abs(r.width - (b.width + 100)) <= 2 && Math.abs(r.height - (b.height + 40)) <= 2,
    `redimensionada: ${r.width} x ${r.height}`);

  await page.click(byName("btnCerrarVentana"));
  await page.waitForFunction((sel) => !document.querySelector(sel), byName("frmVentana"));
  assert.equal(await page.locator(".orva-modal-backdrop").count(), 0);
  assert.equal(await page.locator(byName("MainForm")).evaluate((e) => e.inert), false);
  await loadGrid(page);
}

export async function longHandlerReleasesScriptsThroughSync({ page, baseUrl }) {
  await signIn(page, baseUrl);
  // When the page sends each request: the poll schedule is the client's,
  // so it is read where the timers run, not from the server's arrival times.
  await page.evaluate(() => {
    const sent = (window.__sent = []);
    const plain = window.fetch;
    window.fetch = (url, init) => {
      const entry = { url: String(url), body: init && typeof init.body === "string" ? init.body : "", at: performance.now() };
      sent.push(entry);
      return plain(url, init).then((res) => { entry.answered = performance.now(); return res; });
    };
    // Every text the message boxes show, in order, as the page sets them: the
    // first progress text may replace the opening one before a poll from
    // here could read it.
    const texts = (window.__texts = []);
    new MutationObserver(() => {
      for (const el of document.querySelectorAll(".orva-msg-text")) {
        const t = el.innerText.trim();
        if (t && texts[texts.length - 1] !== t) texts.push(t);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const exportBtn = page.locator(byName("btnExportar"));
  await exportBtn.click();
  let b = await topBox(page);
  assert.equal(b.title, "Exportando...");
  const texts = await page.evaluate(() => window.__texts);
  assert.equal(texts.find((t) => t.startsWith("Generando CSV")), "Generando CSV de Material Utilizado...", JSON.stringify(texts));
  assert.equal(await exportBtn.isDisabled(), true, "setDisabled(true) del script");

  // Progress texts arrive while the timer's event is still pending.
  const seen = [];
  const deadline = Date.now() + 8000;
  while (Date.now() < deadline) {
    const t = await page.locator(`${box} .orva-msg-text`).last().textContent().catch(() => "");
    if (t && !seen.includes(t)) seen.push(t);
    if (t && t.includes("Descárgalo")) break;
    await page.waitForTimeout(60);
  }
  const progress = seen.filter((t) => t.startsWith("Generando CSV... "));
  assert.ok(progress.length >= 2, "se vieron varios avances: " + JSON.stringify(seen));
  b = await topBox(page);
  assert.equal(b.title, "Exportación");
  assert.match(b.text, /^El archivo CSV ha sido generado \(OrvaAnexo24MatUtilizadoMNO_20250115_103207\.CSV\)\.\nDescárgalo aquí$/);
  assert.match(await b.layer.locator("a").getAttribute("href"), /^\/ui\/cache\/[0-9a-f]+\/OrvaAnexo24MatUtilizadoMNO_20250115_103207\.CSV$/);
  assert.equal(await b.layer.locator(".orva-msg-icon.info").count(), 1);
  assert.equal(await exportBtn.isDisabled(), false, "setDisabled(false) al final");

  const log = (await mockLog(page, baseUrl)).log;
  const ev = log.find((e) => e.kind === "event" && e.name === "tmrExporta");
  const polls = log.filter((e) => e.kind === "sync" && e.at >= ev.at && e.at <= ev.done);
  assert.ok(polls.length >= 3, "se consultó ui/sync mientras esperaba");
  const sent = await page.evaluate(() => window.__sent);
  const evSent = sent.find((r) => r.url.endsWith("ui/event") && r.body && JSON.parse(r.body).seq === ev.seq);
  assert.ok(evSent && evSent.answered, "el evento del temporizador salió y se respondió");
  const syncs = sent.filter((r) => r.url.includes("ui/sync") && r.at > evSent.at && r.at < evSent.answered);
  assert.ok(syncs.length >= 3, "ui/sync salió mientras esperaba: " + syncs.length);
  const gaps = syncs.map((r, i) => Math.round(r.at - (i ? syncs[i - 1].at : evSent.at)));
  assert.ok(gaps.every((g) => g >= 450), "una consulta cada 500 ms, la primera tras 500 ms: " + gaps);
  const released = log.filter((e) => e.kind === "released").map((e) => e.code);
  assert.equal(released.length, 4);
}

export async function exportClosingMessagesForManyPartsAndNoData({ page, baseUrl }) {
  await signIn(page, baseUrl);
  await mockSet(page, baseUrl, { exportParts: 2 });
  await page.click(byName("btnExportar"));
  await page.waitForFunction(() => /\(Archivo 2\)$/.test(document.querySelector(".orva-msg-text")?.textContent || ""), null, { timeout: 8000 });
  await page.waitForFunction(() => document.querySelector(".orva-msg-title")?.textContent === "Exportación", null, { timeout: 8000 });
  let b = await topBox(page);
  assert.match(b.text, /^Se generaron 2 archivos CSV \(divididos por límite de filas de Excel\):/);
  assert.deepEqual(await b.layer.locator("a").allTextContents(),
    ["OrvaAnexo24MatUtilizadoMNO_20250115_103207.CSV", "OrvaAnexo24MatUtilizadoMNO_20250115_103207_Parte2.CSV"]);
  await answerBox(page, "ok");

  await mockSet(page, baseUrl, { exportParts: 1, exportNoData: true });
  await page.click(byName("btnExportar"));
  await page.waitForFunction(() => document.querySelector(".orva-msg-title")?.textContent === "Exportación", null, { timeout: 8000 });
  b = await topBox(page);
  assert.equal(b.text, "No hay datos para exportar.");
}

export async function failedRequestsAndSlowConnectionListener({ page, baseUrl, consoleLines }) {
  await signIn(page, baseUrl);
  // HTTP 500: the default box.
  await page.click(byName("btnFalla"));
  let b = await topBox(page);
  assert.equal(b.text, "Error de comunicación");
  await answerBox(page, "ok");

  // Time-out with no box open: the listener the sign-in installed lets the
  // default box through, and the late answer is dropped.
  await page.evaluate(() => { Ext.Ajax.timeout = 300; });
  await page.click(byName("btnLento"));
  b = await topBox(page);
  assert.equal(b.text, "Error de comunicación");
  await answerBox(page, "ok");
  await page.waitForTimeout(1600);
  assert.equal(await page.locator(".orva-toast").count(), 0);

  // Time-out while a box is open: the listener cancels the report, the
  // request goes on and its answer is applied.
  await page.evaluate(() => Ext.Msg.show({ title: "Espera", message: "Trabajando...", wait: true, closable: false }));
  // The box is modal: the click goes to the button element itself.
  await page.locator(byName("btnLento")).evaluate((b) => b.click());
  await page.locator(".orva-toast", { hasText: "Respuesta lenta" }).waitFor({ timeout: 5000 });
  assert.ok(consoleLines.some((l) => l.includes("Conexión lenta, proceso continúa")));
  assert.equal(await page.locator(".orva-msg-text", { hasText: "Error de comunicación" }).count(), 0);
  await page.evaluate(() => Ext.Msg.hide());

  // A listener returning false always silences the default box; the
  // listener receives the failed response.
  await page.evaluate(() => {
    window.seen = [];
    Ext.Ajax.on("requestexception", (conn, response) => { window.seen.push(response.status); return false; });
    Ext.Ajax.timeout = 30000;
  });
  await page.click(byName("btnFalla"));
  await page.waitForFunction(() => window.seen.length === 1);
  assert.deepEqual(await page.evaluate(() => window.seen), [500]);
  await page.waitForTimeout(200);
  assert.equal(await page.locator(box).count(), 0);
}

// Fault: a request timed out in the browser while the server still worked
// on it (a report past 60 s showed "Error de comunicación" and its answer was
// lost). While ui/progress says the session is busy the request waits, the
// work's elapsed time and stage show with "Cancelar", which posts ui/cancel.
export async function busySessionKeepsTheRequestWaitingAndOffersCancel({ page, baseUrl }) {
  await signIn(page, baseUrl);
  await mockSet(page, baseUrl, {
    slowDelay: 4000,
    progress: { busy: true, work: { title: "Generación del reporte", stage: "Consultando los datos del reporte", elapsed: 65000, cancellable: true, stopping: false } },
  });
  await page.evaluate(() => { Ext.Ajax.timeout = 300; });
  await page.click(byName("btnLento"));
  const card = page.locator(".orva-work-card");
  await card.waitFor();
  assert.equal(await card.locator(".orva-work-title").innerText(), "Generación del reporte");
  assert.equal(await card.locator(".orva-work-text").innerText(), "Tiempo transcurrido: 00:01:05 · Consultando los datos del reporte");
  // Above the busy shield: the pointer reaches the button.
  const hit = await card.locator(".orva-work-cancel").evaluate((b) => {
    const r = b.getBoundingClientRect();
    return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b;
  });
  assert.equal(hit, true);
  await card.locator(".orva-work-cancel").click();
  assert.equal(await card.locator(".orva-work-text").innerText(), "Tiempo transcurrido: 00:01:05 · Cancelando...");
  assert.equal(await card.locator(".orva-work-cancel").isDisabled(), true);
  await page.locator(".orva-toast", { hasText: "Respuesta lenta" }).waitFor({ timeout: 5000 });
  assert.equal(await page.locator(".orva-msg-text", { hasText: "Error de comunicación" }).count(), 0);
  assert.equal(await page.locator(".orva-work-card").count(), 0);
  const log = (await mockLog(page, baseUrl)).log;
  assert.equal(log.filter((e) => e.kind === "cancel").length, 1);

  // Inside a message box on screen (the staged load's "Procesando" box).
  await page.evaluate(() => Ext.Msg.show({ title: "Procesando", message: "Por favor espere...", wait: true, closable: false }));
  await page.locator(byName("btnLento")).evaluate((b) => b.click());
  const inBox = page.locator(".orva-msg-layer .orva-work .orva-work-text", { hasText: "Consultando los datos" });
  await inBox.waitFor();
  // Gone with the answer; the box stays for its own script to close.
  await page.locator(".orva-msg-layer .orva-work").waitFor({ state: "detached", timeout: 8000 });
  assert.equal(await page.evaluate(() => Ext.Msg.isVisible()), true);
  assert.equal(await page.locator(".orva-msg-text", { hasText: "Error de comunicación" }).count(), 0);
  await page.evaluate(() => Ext.Msg.hide());

  // Once the server is no longer busy for the session, the time-out holds again.
  await mockSet(page, baseUrl, { slowDelay: 1500, progress: { busy: false, work: null } });
  await page.click(byName("btnLento"));
  assert.equal((await topBox(page)).text, "Error de comunicación");
  await answerBox(page, "ok");
}

export async function extMessageBoxBehaviour({ page, baseUrl }) {
  await open(page, baseUrl);
  const r = await page.evaluate(async () => {
    const out = {};
    const pick = [];
    out.before = Ext.Msg.isVisible();
    Ext.Msg.show({ title: "T", msg: "uno", buttons: Ext.Msg.OK, icon: Ext.Msg.INFO, fn: (id) => pick.push(id) });
    out.shown = Ext.Msg.isVisible();
    Ext.Msg.updateText("dos <i>html</i>");
    out.text = document.querySelector(".orva-msg-text").innerHTML;
    out.boxes = document.querySelectorAll(".orva-msg-layer").length;
    Ext.Msg.alert("Alerta", "tres");
    out.boxesAfterAlert = document.querySelectorAll(".orva-msg-layer").length;
    out.alertTitle = document.querySelector(".orva-msg-title").textContent;
    document.querySelector("[data-answer=ok]").click();
    out.after = Ext.Msg.isVisible();
    Ext.Msg.show({ title: "P", message: "m", closable: false, wait: true, waitConfig: { interval: 200 }, modal: true });
    out.wait = !!document.querySelector(".orva-progress.wait");
    out.buttons = document.querySelectorAll(".orva-msg-buttons button").length;
    Ext.Msg.hide();
    out.hidden = !Ext.Msg.isVisible() && !document.querySelector(".orva-msg-layer");
    Ext.toast({ html: "hola", align: "t", slideInDuration: 300 });
    out.toast = document.querySelector(".orva-toast").textContent;
    out.cmpMissing = ORVA.cmp("no-existe");
    const btn = ORVA.cmp(document.querySelector("[data-name=btnEntrar]").dataset.id);
    btn.setDisabled(true);
    out.disabled = document.querySelector("[data-name=btnEntrar]").disabled;
    btn.setPressed(true);
    out.pressed = document.querySelector("[data-name=btnEntrar]").classList.contains("orva-pressed");
    btn.setDisabled(false);
    out.enabledAgain = !document.querySelector("[data-name=btnEntrar]").disabled;
    out.timeout = Ext.Ajax.timeout;
    out.pick = pick;
    return out;
  });
  assert.deepEqual(r, {
    before: false, shown: true, text: "dos <i>html</i>", boxes: 1,
    boxesAfterAlert: 1, alertTitle: "Alerta", after: false,
    wait: true, buttons: 0, hidden: true, toast: "hola", cmpMissing: null,
    disabled: true, pressed: true, enabledAgain: true, timeout: 30000, pick: [],
  });
  // A server message box is not the script box: hiding the latter leaves it.
  await page.fill(input("UniEdit1"), "x");
  await page.click(byName("btnEntrar"));
  await topBox(page);
  await page.evaluate(() => { if (Ext.Msg.isVisible()) Ext.Msg.hide(); });
  assert.equal((await topBox(page)).text, "Captcha incorrecto, vuelve a intentar.");
}

export async function tabsDatesDownloadsAndPageReplacement({ page, baseUrl }) {
  await signIn(page, baseUrl);
  // Date picker: typed text and calendar, sent as yyyy-mm-dd.
  await page.fill(input("dtpInicial"), "2/3/2019");
  await page.press(input("dtpInicial"), "Tab");
  assert.equal(await page.locator(input("dtpInicial")).inputValue(), "02/03/2019");
  await page.click(byName("btnCargar"));
  const b = await topBox(page);
  assert.match(b.text, /^La fecha inicial no puede ser anterior a 01\/01\/2020/);
  await answerBox(page, "ok");
  await page.click(`${byName("dtpFinal")} .orva-date-trigger`);
  await page.locator(".orva-calendar .orva-cal-title").waitFor();
  assert.equal(await page.locator(".orva-calendar .orva-cal-title").textContent(), "Diciembre 2024");
  await page.locator(".orva-calendar .orva-cal-day", { hasText: /^24$/ }).click();
  assert.equal(await page.locator(input("dtpFinal")).inputValue(), "24/12/2024");
  const changes = await events(page, baseUrl, (e) => e.event === "change" && (e.name === "dtpInicial" || e.name === "dtpFinal"));
  assert.deepEqual(changes.map((e) => Object.values(e.values)[0]), ["2019-03-02", "2024-12-24"]);

  // Download op.
  const [download] = await Promise.all([page.waitForEvent("download"), page.click(byName("btnDescarga"))]);
  assert.equal(download.suggestedFilename(), "Productos.csv");

  // Closing a tab asks the server, which removes it.
  const tabId = await page.locator(byName("tabProductos")).getAttribute("data-id");
  await page.click(".orva-tabhead .orva-tabhead-close");
  await page.locator(byName("tabProductos")).waitFor({ state: "detached" });
  assert.equal(await page.locator(".orva-tabhead").count(), 0);
  const [close] = await events(page, baseUrl, (e) => e.event === "closetab");
  assert.deepEqual(close.params, { tab: tabId });

  // Closing the window ends the session: the server page replaces the client.
  await page.click(`${byName("MainForm")} > .orva-window-header .orva-window-close`);
  await page.getByText("Sesión web finalizada.").waitFor();
  assert.equal(await page.locator(".orva-stage").count(), 0);
  assert.equal(await page.getByRole("link", { name: "Reiniciar aplicación" }).count(), 1);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("orva-root")), false);
}

export async function invalidSessionShowsServerPage({ page, context, baseUrl }) {
  await open(page, baseUrl);
  await context.clearCookies();
  await page.click(byName("btnEntrar"));
  await page.getByText("Sesión inválida o sesión caducada.").waitFor();
  assert.equal(await page.locator(".orva-stage").count(), 0);
}

// Fault: clicks made while a long event ran gave no feedback and were
// replayed when it ended (a tab closed 27 s after its click).
export async function busyPageShowsItAndDropsClicks({ page, baseUrl }) {
  await signIn(page, baseUrl);
  const mensaje = await page.locator(byName("btnMensaje")).boundingBox();
  await page.click(byName("btnLento"));  // the server answers after 1.5 s
  const sign = page.locator(".orva-busy-sign");
  await sign.waitFor({ timeout: 1000 });
  assert.equal(await sign.innerText(), "Procesando...");
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector("[data-name=btnMensaje]")).cursor), "progress");

  // A click on the tool bar meanwhile is refused at once, and says so.
  await page.mouse.click(mensaje.x + mensaje.width / 2, mensaje.y + mensaje.height / 2);
  assert.equal(await sign.innerText(), "Espere: la operación anterior sigue en curso");
  await page.locator(".orva-toast", { hasText: "Respuesta lenta" }).waitFor();
  await sign.waitFor({ state: "detached" });
  await page.waitForTimeout(400);
  assert.equal(await page.locator(box).count(), 0, "el clic no se repite al terminar");
  assert.deepEqual((await events(page, baseUrl, (e) => e.name === "btnMensaje")).length, 0);

  // Once the work is done the same click works; a quick event shows no sign.
  await page.click(byName("btnMensaje"));
  assert.equal((await topBox(page)).title, "Aviso");
  assert.equal(await sign.count(), 0);
}

export async function calendarStepsByMonthAndYear({ page, baseUrl }) {
  await signIn(page, baseUrl);
  await page.click(`${byName("dtpFinal")} .orva-date-trigger`);
  const title = page.locator(".orva-calendar .orva-cal-title");
  assert.equal(await title.textContent(), "Diciembre 2024");
  await page.click('.orva-calendar button[title="Año anterior"]');
  assert.equal(await title.textContent(), "Diciembre 2023");
  await page.click('.orva-calendar button[title="Año siguiente"]');
  await page.click('.orva-calendar button[title="Año siguiente"]');
  await page.click('.orva-calendar button[title="Mes siguiente"]');
  assert.equal(await title.textContent(), "Enero 2026");
  await page.locator(".orva-calendar .orva-cal-day", { hasText: /^5$/ }).click();
  assert.equal(await page.locator(input("dtpFinal")).inputValue(), "05/01/2026");
}

// A session busy with another tab's work beyond its line answers 503
// {"busy"}: the busy sign says so and the event goes again after Retry-After,
// with no "Error de comunicación" box and the answer applied once. Fault: a
// single busy answer, come before the sign was up, was never shown.
export async function sessionBusyAnswerIsShownAndRetried({ page, baseUrl }) {
  await signIn(page, baseUrl);
  const busyText = "La sesión está ocupada; espere a que termine la operación en curso.";
  let busySeen = 0;
  let toasts = 0;
  for (const busyAnswers of [1, 2]) {
    const trace = `busyAnswers ${busyAnswers}: `;
    await mockSet(page, baseUrl, { busyAnswers });
    await page.click(byName("btnToast"));
    await page.locator(".orva-busy-sign", { hasText: busyText }).waitFor({ timeout: 5000 });
    await page.waitForFunction(() => !document.querySelector(".orva-busy-sign"), null, { timeout: 8000 });
    await page.locator(".orva-toast", { hasText: "Registro guardado" }).first().waitFor({ timeout: 5000 });
    assert.equal(await page.locator(box).count(), 0, trace + "sin caja de error");
    const log = (await mockLog(page, baseUrl)).log;
    busySeen += busyAnswers;
    toasts += 1;
    assert.equal(log.filter((e) => e.kind === "busy").length, busySeen, trace + "respuestas 503");
    assert.equal(log.filter((e) => e.kind === "event" && e.name === "btnToast").length, toasts, trace + "evento atendido una vez");
  }
  // The sign of the next event starts over with its own text.
  await mockSet(page, baseUrl, { slowDelay: 1500 });
  await page.click(byName("btnLento"));
  await page.locator(".orva-busy-sign", { hasText: "Procesando..." }).waitFor({ timeout: 5000 });
}
