// Stand-in server for developing and testing the browser client without
// the C++ host. It speaks the UI protocol (docs/UI-LAYER.md) with canned
// screens: a login form, then a main window with a 5000-row grid, timers,
// messages, a confirmation, masks, progress scripts and a long handler
// that releases scripts through ui/sync. Every request a session makes is
// recorded; GET /mock/log returns that record (tests read it).
//
//   node tests/browser/mock-server.mjs --scripts build-test/tests/orva_screen_scripts
//        [--listen 127.0.0.1:0] [--dist web/dist]
//
// Prints "escuchando en http://HOST:PORT/" like the host does.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import crypto from "node:crypto";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The scripts the screens send and the pages of an ended or invalid session,
// made by the system's own code: the program
// tests/browser/ScreenScripts.cpp (orva_screen_scripts in the test build)
// prints them, with markers where a value of the moment goes. The client's
// tests thus run the very texts the server sends, never a copy of them.
let SCRIPTS = null;

export function loadScreenScripts(program) {
  if (!program || !fs.existsSync(program))
    throw new Error(`falta el programa de los scripts de las pantallas (--scripts): ${program || "sin indicar"}`);
  const made = JSON.parse(execFileSync(program, { encoding: "utf8" }));
  // Texts go where "${0}", "${1}" are; numbers where 9000000001 and 9000000002 are.
  const fill = (text, ...values) => values.reduce((t, v, i) => t.split("${" + i + "}").join(String(v)), text);
  const count = (text, rows, part) => text.split("9000000001").join(String(rows)).split("9000000002").join(String(part));
  return {
    slowConnection: made.sessionStart[0],
    stagedProgress: (fechaHora) => fill(made.stagedProgress, fechaHora),
    elapsed: (grid, t) => fill(made.elapsed, grid, t),
    unmask: made.unmask,
    hideMsg: made.hideMsg,
    finalCleanup: made.finalCleanup,
    noRowsToast: made.noRowsToast,
    exportBox: made.exportBox,
    exportRows: (n) => count(made.exportRows, n),
    exportRowsPart: (n, k) => count(made.exportRowsPart, n, k),
    exportNoData: made.exportNoData,
    exportOne: (name, url) => fill(made.exportOne, name, url),
    exportPartLink: (name, url) => fill(made.exportPartLink, name, url),
    exportMany: (parts, links) => count(fill(made.exportMany, links), 0, parts),
    setCookie: (name, value, days) => {
      if (days !== 365) throw new Error("la cookie de un año es la única que envían las pantallas");
      return fill(made.setCookieYear, name, value);
    },
    disable: (btn, b) => fill(b ? made.disable : made.enable, btn),
    terminatePage: made.terminatePage,
    invalidSessionPage: made.invalidSessionPage,
  };
}

export const THEMES = ["Blue", "Crisp", "Neptune", "Classic", "uni_emerald", "uni_aqua",
  "uni_mac_neptune", "uni_mac_yosemite", "uni_sencha_classic", "uni_kde", "uni_win8",
  "uni_win7", "uni_windows11", "uni_ubuntu", "uni_lavender", "uni_win11_polar_light"];

export const CAPTCHA = "aB3x%";
export const TOTAL_ROWS = 5000;


function svgData(svg) {
  return "data:image/svg+xml;base64," + Buffer.from(svg).toString("base64");
}

function icon(color, letter, size = 40) {
  return svgData(`<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 40 40"><rect x="3" y="3" width="34" height="34" rx="9" fill="${color}"/><text x="20" y="26" font-family="sans-serif" font-size="16" font-weight="700" fill="#fff" text-anchor="middle">${letter}</text></svg>`);
}

function captchaPicture(word) {
  const chars = [...word].map((c, i) => `<text x="${14 + i * 26}" y="${52 + (i % 2) * 8}" transform="rotate(${-6 - i * 3} ${14 + i * 26} 50)" font-family="DejaVu Sans Mono, monospace" font-weight="800" font-size="30" fill="#${["7a2b2b", "2b4d7a", "2b7a45", "6b2b7a", "7a5a2b"][i % 5]}">${c.replace("&", "&amp;").replace("<", "&lt;")}</text>`).join("");
  return svgData(`<svg xmlns="http://www.w3.org/2000/svg" width="240" height="80"><rect width="240" height="80" fill="#fff"/>${chars}</svg>`);
}

// The canned products: every column as display text.
function makeRows() {
  const rows = [];
  const kinds = ["Tornillo", "Arandela", "Placa", "Cable", "Conector", "Etiqueta", "Caja", "Resina"];
  for (let i = 1; i <= TOTAL_ROWS; i++) {
    const d = new Date(Date.UTC(2024, 0, 1 + (i % 365)));
    const dd = String(d.getUTCDate()).padStart(2, "0");
    const mm = String(d.getUTCMonth() + 1).padStart(2, "0");
    rows.push([
      "P" + String(i).padStart(5, "0"),
      `${kinds[i % kinds.length]} modelo ${(i * 37) % 1000}`,
      `${dd}/${mm}/${d.getUTCFullYear()}`,
      ((i * 7919) % 100000 / 100).toFixed(2),
      i % 3 ? "PZA" : "KG",
    ]);
  }
  return rows;
}
const ALL_ROWS = makeRows();

const COLUMNS = [
  { field: "Pro_Clave", title: "Clave", width: 110, filter: "text" },
  { field: "Pro_Descripcion", title: "Descripción", width: 260, filter: "text" },
  { field: "Pro_Fecha", title: "Fecha Alta", width: 150, filter: "date" },
  { field: "Pro_Cantidad", title: "Cantidad", width: 110, filter: null, align: "right" },
  { field: "Pro_UM", title: "UM", width: 80, filter: "text", sortable: false },
];

class Session {
  constructor(id) {
    this.id = id;
    this.next = 1;
    this.log = [];
    this.sync = [];
    this.byName = {};
    this.lock = Promise.resolve();
    this.grid = { filters: {}, sort: null, version: 1, rows: [] };
    this.tickerBusy = 0;
    this.tickerOverlap = 0;
    this.cache = crypto.randomBytes(8).toString("hex");
  }

  node(type, name, props = {}, children = []) {
    const id = "c" + this.next++;
    this.byName[name] = id;
    return { id, type, name, props, children };
  }

  loginTree() {
    const n = this.node.bind(this);
    return n("form", "UniLoginForm1", { caption: "Login, Versión: 1.0.0.0", width: 605, height: 430, closable: true }, [
      n("panel", "UniPanel2", { align: "top", height: 41, caption: "Módulo C - ORVA 24", color: "#2A7F8B", font: { bold: true, size: 20, color: "#FFFFFF" } }),
      n("panel", "UniPanel4", { align: "client", color: "#F3FBFE" }, [
        n("image", "imgLogin", { left: 24, top: 22, width: 150, height: 150, center: true, url: icon("#2e8b98", "C", 120) }),
        n("label", "LblEmpresa", { left: 200, top: 22, caption: "Manufacturas del Norte, S.A. de C.V.", font: { bold: true } }),
        n("label", "LblRFC", { left: 200, top: 44, caption: "RFC: MNO010101AB1", font: { bold: true } }),
        n("label", "LblIMMEX", { left: 200, top: 66, caption: "IMMEX: 1234-2006", font: { bold: true } }),
        n("image", "UniImage1", { left: 200, top: 98, width: 161, height: 47, stretch: true, url: captchaPicture(CAPTCHA) }),
        n("button", "UniBitBtn1", { left: 368, top: 106, width: 32, height: 32, tabStop: false, hint: "Nueva imagen", glyph: icon("#66737f", "R", 24) }),
        n("edit", "UniEdit1", { left: 200, top: 158, width: 340, height: 28, fieldLabel: "Captcha:", labelWidth: 90 }),
        n("edit", "edtUsuario", { left: 200, top: 194, width: 340, height: 28, fieldLabel: "Usuario:", labelWidth: 90 }),
        n("edit", "edtPasswd", { left: 200, top: 230, width: 340, height: 28, fieldLabel: "Contraseña:", labelWidth: 90, password: true }),
        n("combo", "cbThemes", { left: 200, top: 266, width: 340, height: 28, fieldLabel: "Tema:", labelWidth: 90, tabStop: false, items: THEMES, text: "Crisp", itemIndex: 1 }),
        n("button", "btnEntrar", { left: 290, top: 312, width: 150, height: 32, caption: "Entrar", enabled: true }),
        n("button", "UniButton2", { left: 450, top: 312, width: 90, height: 32, caption: "Salir" }),
        n("image", "QrCodeImg", { left: 620, top: 40, width: 162, height: 143, center: true, visible: false }),
        n("edit", "edtAuthCode", { left: 620, top: 200, width: 162, height: 28, visible: false, tabStop: false }),
        n("button", "btnEntrarSegundo", { left: 620, top: 240, width: 162, height: 32, caption: "Entrar (Segundo Paso)", enabled: false, visible: false }),
      ]),
    ]);
  }

  mainTree() {
    const n = this.node.bind(this);
    const images = [icon("#2e8b98", "C"), icon("#3f7fc4", "P"), icon("#7a5ac4", "M"), icon("#c47a3f", "A"),
      icon("#3fa46a", "E"), icon("#c44a5a", "S"), icon("#8a8f3f", "U"), icon("#4a5a6a", "R")];
    return n("form", "MainForm", { caption: "ORVA Pradel 24 (Apartado C) [Nombre BD:ORVAP_demo, Manufacturas del Norte, RFC: MNO010101AB1, IMMEX: 1234-2006], Versión: 1.0.0.0", maximized: true, closable: true }, [
      n("toolbar", "UniToolBar1", { align: "top", height: 91, images, buttonWidth: 92, buttonHeight: 80, color: "#F3FBFE" }, [
        n("toolbutton", "UniToolButton2", { caption: "Contribuyente", imageIndex: 0 }),
        n("toolbutton", "UniToolButton3", { caption: "Productos", imageIndex: 1 }),
        n("toolbutton", "UniToolButton9", { separator: true, width: 8 }),
        n("toolbutton", "btnMensaje", { caption: "Mensaje", imageIndex: 4 }),
        n("toolbutton", "btnToast", { caption: "Aviso", imageIndex: 5 }),
        n("toolbutton", "btnDescarga", { caption: "Descarga", imageIndex: 6 }),
        n("toolbutton", "btnFalla", { caption: "Falla", imageIndex: 3 }),
        n("toolbutton", "btnLento", { caption: "Lento", imageIndex: 2 }),
        n("toolbutton", "btnTerminar", { caption: "Terminar", imageIndex: 7 }),
      ]),
      n("pages", "UniPageControlPantallas", { align: "client" }, [this.productsTab()]),
      n("timer", "tmrCarga", { interval: 300, enabled: false }),
      n("timer", "tmrEtapas", { interval: 100, enabled: false }),
      n("timer", "tmrExporta", { interval: 50, enabled: false }),
      n("timer", "tmrPulso", { interval: 200, enabled: false }),
      n("timer", "tmrMascara", { interval: 700, enabled: false }),
    ]);
  }

  productsTab() {
    const n = this.node.bind(this);
    return n("tab", "tabProductos", { caption: "Catálogo del Productos", closable: true }, [
      n("frame", "frmProductos", { align: "client" }, [
        n("panel", "pnlArriba", { align: "top", height: 52, color: "#F3FBFE" }, [
          n("date", "dtpInicial", { left: 10, top: 12, width: 230, height: 28, fieldLabel: "Fecha Inicial:", labelWidth: 90, value: "2024-01-01" }),
          n("date", "dtpFinal", { left: 250, top: 12, width: 230, height: 28, fieldLabel: "Fecha Final:", labelWidth: 84, value: "2024-12-31" }),
          n("check", "chkPaginado", { left: 494, top: 16, caption: "Paginado", checked: false }),
          n("spin", "spnTamano", { left: 590, top: 12, width: 150, height: 28, fieldLabel: "Filas:", labelWidth: 40, value: 100, min: 10, max: 1000 }),
          n("button", "btnCargar", { left: 750, top: 12, width: 150, height: 28, caption: "Cargar información" }),
          n("button", "btnEtapas", { left: 906, top: 12, width: 130, height: 28, caption: "Carga por etapas" }),
        ]),
        n("grid", "UniDBGrid1", { align: "client", columns: COLUMNS, total: 0, version: 0, paging: false, pageSize: 100, loadingText: "Loading data...", sortable: true }),
        n("panel", "pnlAbajo", { align: "bottom", height: 46, color: "#F3FBFE" }, [
          n("button", "btnExportar", { left: 10, top: 9, width: 210, height: 28, caption: "Exportar Todo a REPORTE" }),
          n("button", "btnPulso", { left: 230, top: 9, width: 130, height: 28, caption: "Pulso" }),
          n("button", "btnMascara", { left: 370, top: 9, width: 130, height: 28, caption: "Máscara" }),
          n("label", "lblPagina", { left: 520, top: 14, caption: "" }),
          n("button", "btnVentana", { left: 900, top: 9, width: 110, height: 28, caption: "Ventana" }),
        ]),
      ]),
    ]);
  }

  // Rows of the grid after the current filter and sort.
  applyView() {
    const g = this.grid;
    let rows = g.loaded ? ALL_ROWS.slice() : [];
    COLUMNS.forEach((c, i) => {
      const v = g.filters[c.field];
      if (!v) return;
      if (c.filter === "date") {
        const [y, m, d] = v.split("-");
        rows = rows.filter((r) => r[i] === `${d}/${m}/${y}`);
      } else if (c.field === "Pro_Descripcion") {
        rows = rows.filter((r) => r[i].toLowerCase().includes(v.toLowerCase()));
      } else {
        rows = rows.filter((r) => r[i].toLowerCase().startsWith(v.toLowerCase()));
      }
    });
    if (g.sort) {
      const i = COLUMNS.findIndex((c) => c.field === g.sort.field);
      const key = (r) => (COLUMNS[i].filter === "date" ? r[i].split("/").reverse().join("") : r[i]);
      rows.sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0) * (g.sort.dir === "desc" ? -1 : 1));
    }
    g.rows = rows;
    g.version++;
    return { op: "update", id: this.byName.UniDBGrid1, props: { total: rows.length, version: g.version } };
  }
}

const sessions = new Map();

function send(res, status, type, body, headers = {}) {
  res.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store", ...headers });
  res.end(body);
}

function json(res, obj, headers) {
  send(res, 200, "application/json; charset=utf-8", JSON.stringify(obj), headers);
}

function shell(boot) {
  const data = JSON.stringify(boot).replace(/</g, "\\u003c");
  return `<!DOCTYPE html><html lang="es"><head><meta charset="utf-8"><title>ORVA Pradel 24</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="stylesheet" href="/ui/assets/orva.css">
<script id="orva-boot" type="application/json">${data}</script>
<script src="/ui/assets/orva.js" defer></script></head><body></body></html>`;
}

function readBody(req) {
  return new Promise((resolve) => {
    const parts = [];
    req.on("data", (c) => parts.push(c));
    req.on("end", () => resolve(Buffer.concat(parts).toString("utf8")));
  });
}

function cookieSession(req) {
  const m = /(?:^|;\s*)ORVASESSION=([0-9a-f]{32})/.exec(req.headers.cookie || "");
  return m ? sessions.get(m[1]) : undefined;
}

// Runs fn under the session's lock, as the real server serialises a
// session's requests.
function locked(s, fn) {
  const run = s.lock.then(fn, fn);
  s.lock = run.catch(() => {});
  return run;
}

// Handler of one event; returns the answer's ops (or a special object).
async function handleEvent(s, ev) {
  const name = Object.keys(s.byName).find((k) => s.byName[k] === ev.id) || ev.id;
  const id = (n) => s.byName[n];
  const cmp = (n) => `ORVA.cmp("${id(n)}")`;
  // Values are stored before the handler runs, as the real server does.
  s.form = { ...s.form, ...(ev.values || {}) };
  const valueOf = (n) => s.form[id(n)];
  switch (`${name}:${ev.event}`) {
    case "btnEntrar:click":
    case "edtPasswd:keypress": {
      const captcha = s.form[id("UniEdit1")] ?? "";
      if (captcha === "") return [{ op: "message", html: "En necesario capturar el captcha antes de intentar ingresar." }];
      if (captcha.toUpperCase() !== CAPTCHA.toUpperCase()) return [{ op: "message", html: "Captcha incorrecto, vuelve a intentar." }];
      if ((s.form[id("edtUsuario")] ?? "").toLowerCase() !== "demo") return [{ op: "message", html: "El usuario no existe o no esta activo en la base de datos de ORVA-Pradel 24" }];
      if (s.form[id("edtPasswd")] !== "demo") {
        return [{ op: "update", id: id("edtPasswd"), props: { text: "" } }, { op: "message", html: "Contraseña incorrecta." }];
      }
      return [{ op: "tree", node: s.mainTree() }, { op: "title", text: "ORVA Pradel 24 (Apartado C)" }, { op: "script", code: SCRIPTS.slowConnection }];
    }
    case "UniBitBtn1:click":
      return [{ op: "update", id: id("UniImage1"), props: { url: captchaPicture(CAPTCHA) } }];
    case "cbThemes:change":
      return [{ op: "script", code: SCRIPTS.setCookie("SelectedTheme", ev.params.text, 365) },
        { op: "message", html: "El tema se aplicará en el próximo reinicio de la aplicación." }];
    case "UniButton2:click":
    case "UniLoginForm1:close":
    case "MainForm:close":
    case "btnTerminar:click":
      return { page: SCRIPTS.terminatePage };
    case "btnMensaje:click":
      return [{ op: "message", title: "Aviso", html: "Línea uno<br><b>Negritas</b> &amp; <a href='#'>enlace</a>" }];
    case "btnToast:click":
      return [{ op: "toast", html: "Registro <b>guardado</b>" }];
    case "btnDescarga:click":
      return [{ op: "download", url: `/ui/cache/${s.cache}/Productos.csv`, name: "Productos.csv" }];
    case "btnFalla:click":
      return { status: 500 };
    case "btnLento:click":
      await sleep(Number(ev.params.delay) || s.slowDelay || 1500);
      return [{ op: "toast", html: "Respuesta lenta" }];
    case "btnMascara:click":
      return [{ op: "mask", id: id("frmProductos"), text: "Cargando información de PRODUCTOS... Por favor, espere." },
        { op: "mask", id: null, text: "Espere..." },
        { op: "update", id: id("tmrMascara"), props: { enabled: true } }];
    case "tmrMascara:timer":
      return [{ op: "update", id: id("tmrMascara"), props: { enabled: false } },
        { op: "unmask", id: id("frmProductos") }, { op: "unmask", id: null }];
    case "btnCargar:click":
      if (valueOf("dtpInicial") !== undefined && valueOf("dtpInicial") < "2020-01-01") {
        return [{ op: "message", html: "La fecha inicial no puede ser anterior a 01/01/2020, según la configuración del sistema." }];
      }
      return [{ op: "update", id: id("btnCargar"), props: { enabled: false } },
        { op: "mask", id: id("frmProductos"), text: "Cargando información de PRODUCTOS... Por favor, espere." },
        { op: "update", id: id("tmrCarga"), props: { enabled: true } }];
    case "tmrCarga:timer": {
      await sleep(200);
      s.grid.loaded = true;
      // A new load drops the filters and the order, and empties the filter
      // boxes, as the real views do.
      s.grid.filters = {};
      s.grid.sort = null;
      const view = s.applyView();
      view.props.filtersCleared = s.grid.version;
      return [{ op: "update", id: id("tmrCarga"), props: { enabled: false } }, view,
        { op: "update", id: id("btnCargar"), props: { enabled: true } },
        { op: "unmask", id: id("frmProductos") }];
    }
    case "btnEtapas:click":
      return [{ op: "confirm", id: id("frmProductos"), html: "¿Deseas proceder con el cargado de información? Tenga en cuenta que, si el periodo seleccionado es muy extenso o la base de datos es muy grande, este proceso podría tardar un tiempo considerable." }];
    case "frmProductos:confirm":
      if (ev.params.answer !== "yes") return [];
      return [{ op: "update", id: id("btnEtapas"), props: { enabled: false } },
        { op: "script", code: SCRIPTS.stagedProgress("15/01/2025 10:32:07 am") },
        { op: "update", id: id("tmrEtapas"), props: { enabled: true } }];
    case "tmrEtapas:timer": {
      await sleep(300);
      s.grid.loaded = true;
      const empty = !!s.stagedEmpty;
      if (empty) {
        s.grid.loaded = false;
        return [{ op: "update", id: id("tmrEtapas"), props: { enabled: false } },
          { op: "script", code: SCRIPTS.hideMsg }, { op: "script", code: SCRIPTS.unmask },
          s.applyView(), { op: "update", id: id("lblPagina"), props: { caption: "Sin datos" } },
          { op: "script", code: SCRIPTS.noRowsToast },
          { op: "script", code: SCRIPTS.finalCleanup },
          { op: "update", id: id("btnEtapas"), props: { enabled: true } }];
      }
      return [{ op: "update", id: id("tmrEtapas"), props: { enabled: false } }, s.applyView(),
        { op: "update", id: id("lblPagina"), props: { caption: "Página 1 de 5  |  Registros: 5000" } },
        { op: "script", code: SCRIPTS.elapsed(cmp("UniDBGrid1"), "00:00:01") },
        { op: "script", code: SCRIPTS.finalCleanup },
        { op: "update", id: id("btnEtapas"), props: { enabled: true } }];
    }
    case "btnExportar:click":
      return [{ op: "script", code: SCRIPTS.disable(cmp("btnExportar"), true) },
        { op: "script", code: SCRIPTS.exportBox },
        { op: "update", id: id("tmrExporta"), props: { enabled: true } }];
    case "tmrExporta:timer": {
      // A long export: progress texts are released through ui/sync while
      // the handler goes on; the closing scripts come with the answer.
      const parts = s.exportParts || 1;
      const out = [{ op: "update", id: id("tmrExporta"), props: { enabled: false } }];
      for (let k = 1; k <= 4; k++) {
        await sleep(450);
        const code = k > 2 && parts > 1 ? SCRIPTS.exportRowsPart(k * 10000, 2) : SCRIPTS.exportRows(k * 10000);
        s.sync.push({ op: "script", code });
        s.log.push({ kind: "released", at: Date.now(), code });
      }
      await sleep(450);
      const base = `/ui/cache/${s.cache}/`;
      out.push({ op: "script", code: SCRIPTS.hideMsg });
      if (s.exportNoData) out.push({ op: "script", code: SCRIPTS.exportNoData });
      else if (parts === 1) out.push({ op: "script", code: SCRIPTS.exportOne("OrvaAnexo24MatUtilizadoMNO_20250115_103207.CSV", base + "OrvaAnexo24MatUtilizadoMNO_20250115_103207.CSV") });
      else {
        const names = Array.from({ length: parts }, (_, i) => `OrvaAnexo24MatUtilizadoMNO_20250115_103207${i ? "_Parte" + (i + 1) : ""}.CSV`);
        out.push({ op: "script", code: SCRIPTS.exportMany(parts, names.map((nm) => SCRIPTS.exportPartLink(nm, base + nm)).join("")) });
      }
      out.push({ op: "script", code: SCRIPTS.disable(cmp("btnExportar"), false) });
      return out;
    }
    case "btnPulso:click":
      s.ticks = 0;
      return [{ op: "update", id: id("tmrPulso"), props: { enabled: true, interval: 150 } }];
    case "tmrPulso:timer": {
      s.tickerBusy++;
      if (s.tickerBusy > 1) s.tickerOverlap++;
      await sleep(400);
      s.tickerBusy--;
      s.ticks++;
      return s.ticks >= 3 ? [{ op: "update", id: id("tmrPulso"), props: { enabled: false } }] : [];
    }
    case "chkPaginado:change": {
      const paging = valueOf("chkPaginado") === true;
      const size = Number(valueOf("spnTamano") ?? 100);
      return [{ op: "update", id: id("UniDBGrid1"), props: { paging, pageSize: size } }];
    }
    case "UniDBGrid1:filter":
      s.grid.filters = { ...ev.params.values };
      return [s.applyView()];
    case "UniDBGrid1:clearfilters":
      s.grid.filters = {};
      return [s.applyView()];
    case "UniDBGrid1:sort":
      s.grid.sort = { field: ev.params.field, dir: ev.params.dir };
      return [s.applyView()];
    case "btnVentana:click": {
      // A modal window over the main one, as the report preview opens.
      const n = s.node.bind(s);
      return [{ op: "create", parent: null, index: 1, node: n("form", "frmVentana",
        { caption: "", titleBar: false, closable: false, resizable: true, clientWidth: 400, clientHeight: 200, modal: true, color: "#FFFFFF" }, [
          n("button", "btnCerrarVentana", { align: "bottom", height: 25, caption: "Cerrar" }),
          n("urlframe", "frmDocumento", { align: "client" }),
        ]) }];
    }
    case "btnCerrarVentana:click":
      return [{ op: "remove", id: id("frmVentana") }];
    case "UniPageControlPantallas:closetab":
      return [{ op: "remove", id: ev.params.tab }];
    default:
      return [];
  }
}

export function createMockServer({ distDir, scriptsProgram }) {
  SCRIPTS = loadScreenScripts(scriptsProgram);
  return http.createServer(async (req, res) => {
    const url = new URL(req.url, "http://x");
    const p = url.pathname;
    try {
      if (req.method === "GET" && p === "/") {
        const id = crypto.randomBytes(16).toString("hex");
        const s = new Session(id);
        sessions.set(id, s);
        send(res, 200, "text/html; charset=utf-8", shell({ ops: [{ op: "tree", node: s.loginTree() }, { op: "title", text: "ORVA Pradel 24" }, { op: "focus", id: s.byName.UniEdit1 }] }),
          { "Set-Cookie": `ORVASESSION=${id}; HttpOnly; SameSite=Strict; Path=/` });
        return;
      }
      if (req.method === "GET" && p === "/favicon.ico") { send(res, 204, "image/x-icon", ""); return; }
      if (req.method === "GET" && p.startsWith("/ui/assets/")) {
        const file = path.join(distDir, path.basename(p));
        if (!fs.existsSync(file)) { send(res, 404, "text/plain", "no existe"); return; }
        const type = file.endsWith(".js") ? "text/javascript" : file.endsWith(".css") ? "text/css" : "application/json";
        send(res, 200, type + "; charset=utf-8", fs.readFileSync(file));
        return;
      }
      const s = cookieSession(req);
      if (p.startsWith("/ui/") && !s) {
        json(res, { ops: [{ op: "invalid", html: SCRIPTS.invalidSessionPage }] });
        return;
      }
      if (req.method === "GET" && p === "/mock/log") {
        json(res, s ? { log: s.log, tickerOverlap: s.tickerOverlap, ticks: s.ticks || 0 } : { log: [] });
        return;
      }
      if (req.method === "POST" && p === "/mock/set") {
        Object.assign(s, JSON.parse(await readBody(req)));
        json(res, {});
        return;
      }
      if (req.method === "GET" && p === "/ui/progress") {
        // What a test set with /mock/set {progress}; idle otherwise.
        json(res, s.progress || { busy: false, work: null });
        return;
      }
      if (req.method === "POST" && p === "/ui/cancel") {
        s.log.push({ kind: "cancel", at: Date.now() });
        json(res, { cancelled: true });
        return;
      }
      if (req.method === "GET" && p === "/ui/sync") {
        const ops = s.sync.splice(0);
        s.log.push({ kind: "sync", at: Date.now(), count: ops.length });
        json(res, { ops });
        return;
      }
      if (req.method === "GET" && p.startsWith(`/ui/cache/${s.cache}/`)) {
        send(res, 200, "text/csv; charset=utf-8", "Clave,Descripción\r\nP00001,Tornillo\r\n",
          { "Content-Disposition": `attachment; filename="${path.basename(p)}"` });
        return;
      }
      if (req.method === "POST" && p === "/ui/event") {
        const ev = JSON.parse(await readBody(req));
        // The host's answer while another tab's work holds the session and its line is full.
        if (s.busyAnswers > 0) {
          s.busyAnswers--;
          s.log.push({ kind: "busy", at: Date.now() });
          send(res, 503, "application/json; charset=utf-8",
            JSON.stringify({ busy: "La sesión está ocupada; espere a que termine la operación en curso." }), { "Retry-After": "1" });
          return;
        }
        const answer = await locked(s, async () => {
          const entry = { kind: "event", at: Date.now(), ...ev, name: Object.keys(s.byName).find((k) => s.byName[k] === ev.id) };
          s.log.push(entry);
          const result = await handleEvent(s, ev);
          entry.done = Date.now();
          return result;
        });
        if (answer && answer.status) { send(res, answer.status, "text/plain", "falla simulada"); return; }
        if (answer && answer.page) { sessions.delete(s.id); json(res, { ops: [{ op: "page", html: answer.page }] }); return; }
        json(res, { ops: answer });
        return;
      }
      if (req.method === "POST" && p === "/ui/rows") {
        const q = JSON.parse(await readBody(req));
        const out = await locked(s, async () => {
          s.log.push({ kind: "rows", at: Date.now(), ...q });
          if (s.rowsDelay) await sleep(s.rowsDelay);
          const g = s.grid;
          return { total: g.rows.length, version: g.version, rows: g.rows.slice(q.start, q.start + q.count) };
        });
        json(res, out);
        return;
      }
      send(res, 404, "text/plain; charset=utf-8", "no existe");
    } catch (err) {
      send(res, 500, "text/plain; charset=utf-8", String(err && err.stack || err));
    }
  });
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const args = process.argv.slice(2);
  const opt = (name, dflt) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : dflt;
  };
  const [host, port] = opt("--listen", "127.0.0.1:0").split(":");
  const distDir = path.resolve(opt("--dist", path.join(here, "../../web/dist")));
  const server = createMockServer({ distDir, scriptsProgram: opt("--scripts", process.env.ORVA_SCREEN_SCRIPTS) });
  server.listen(Number(port), host, () => {
    const a = server.address();
    console.log(`escuchando en http://${a.address}:${a.port}/`);
  });
  process.on("SIGTERM", () => server.close(() => process.exit(0)));
}
