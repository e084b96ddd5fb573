// Browser test runner. Starts the server, drives Debian's chromium through
// playwright-core, runs the scenarios of tests/browser/*.test.mjs and
// prints one line per scenario and a closing "N passed, N failed" line.
//
//   node tests/browser/run.mjs [--mock [--scripts PROGRAM]] [--host BIN] [--dir DIR] [--only TEXT] [--headed]
//
// Without --mock it starts `BIN DIR --listen 127.0.0.1:0` (BIN from --host
// or ORVA_HOST_BIN, DIR from --dir or ORVA_MODULE_DIR) and runs the
// scenario files that export `target = "host"`; with --mock it starts the
// protocol mock (mock-server.mjs, serving web/dist and the scripts the
// screens send, printed by PROGRAM: --scripts, ORVA_SCREEN_SCRIPTS or
// build-test/tests/orva_screen_scripts) and runs those with
// `target = "mock"`. Every exported async function other than `target` is a
// scenario; it gets {page, context, baseUrl, consoleLines} in a browser of
// a new browser context of one shared browser (so a new session). Builds
// nothing: web/dist must exist.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { createRequire } from "node:module";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const require = createRequire(path.join(root, "web/package.json"));
const { chromium } = require("playwright-core");

const args = process.argv.slice(2);
const flag = (n) => args.includes(n);
const opt = (n, d) => {
  const i = args.indexOf(n);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : d;
};

const useMock = flag("--mock");
const only = opt("--only", "");
const SCENARIO_TIMEOUT_MS = Number(process.env.ORVA_SCENARIO_TIMEOUT_MS || 60000);
const CHROMIUM = process.env.ORVA_CHROMIUM || "/usr/bin/chromium";

function fail(message) {
  console.error("run: " + message);
  process.exit(2);
}

// Starts the server process and resolves with its base URL, read from the
// line "escuchando en http://HOST:PORT/".
function startServer(cmd, cmdArgs) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, cmdArgs, { stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let settled = false;
    const timer = setTimeout(() => {
      if (!settled) { settled = true; child.kill("SIGTERM"); reject(new Error("el servidor no imprimió su dirección en 30 s:\n" + out)); }
    }, 30000);
    const onData = (d) => {
      out += d.toString();
      const m = /escuchando en (http:\/\/[^\s]+\/)/.exec(out);
      if (m && !settled) {
        settled = true;
        clearTimeout(timer);
        resolve({ child, baseUrl: m[1], output: () => out });
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("exit", (code) => {
      if (!settled) { settled = true; clearTimeout(timer); reject(new Error(`el servidor terminó (código ${code}):\n${out}`)); }
    });
    child.on("error", (err) => {
      if (!settled) { settled = true; clearTimeout(timer); reject(err); }
    });
  });
}

function stopServer(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) { resolve(); return; }
    const t = setTimeout(() => { child.kill("SIGKILL"); }, 5000);
    child.once("exit", () => { clearTimeout(t); resolve(); });
    child.kill("SIGTERM");
  });
}

function withTimeout(promise, ms, what) {
  let t;
  return Promise.race([
    promise.finally(() => clearTimeout(t)),
    new Promise((_, reject) => { t = setTimeout(() => reject(new Error(`${what}: sin terminar tras ${ms} ms`)), ms); }),
  ]);
}

async function main() {
  if (!fs.existsSync(path.join(root, "web/dist/orva.js"))) fail("falta web/dist/orva.js (ejecute `node web/build.mjs`)");
  if (!fs.existsSync(CHROMIUM)) fail(`no existe ${CHROMIUM} (apt-get install chromium)`);

  let server;
  if (useMock) {
    const scripts = path.resolve(opt("--scripts", process.env.ORVA_SCREEN_SCRIPTS || path.join(root, "build-test/tests/orva_screen_scripts")));
    server = await startServer(process.execPath, [path.join(here, "mock-server.mjs"), "--listen", "127.0.0.1:0", "--dist", path.join(root, "web/dist"), "--scripts", scripts]);
  } else {
    const bin = opt("--host", process.env.ORVA_HOST_BIN);
    const dir = opt("--dir", process.env.ORVA_MODULE_DIR);
    if (!bin || !dir) fail("indique el host y la carpeta del módulo (--host/--dir u ORVA_HOST_BIN/ORVA_MODULE_DIR), o --mock");
    server = await startServer(bin, [dir, "--listen", "127.0.0.1:0"]);
    server.moduleDir = dir;
    server.hostBin = bin;
  }

  try {
    return await runAll(server);
  } finally {
    await stopServer(server.child);
  }
}

async function runAll(server) {
  const target = useMock ? "mock" : "host";
  const files = fs.readdirSync(here).filter((f) => f.endsWith(".test.mjs")).sort();
  const scenarios = [];
  for (const f of files) {
    const mod = await import(pathToFileURL(path.join(here, f)).href);
    if ((mod.target || "host") !== target) continue;
    for (const [name, fn] of Object.entries(mod)) {
      if (typeof fn !== "function") continue;
      const full = `${f.replace(/\.test\.mjs$/, "")} › ${name}`;
      if (only && !full.includes(only)) continue;
      scenarios.push({ full, fn });
    }
  }

  const flags = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (!flag("--headed")) flags.unshift("--headless");

  // One browser for the whole suite (starting chromium costs seconds on a
  // loaded machine); every scenario gets a new browser context of its own,
  // which has its own cookies and storage, so every scenario starts a new
  // session. A scenario that needs a second, separate browser calls launch().
  const start = () => chromium.launch({ executablePath: CHROMIUM, headless: !flag("--headed"), args: flags });
  let browser = await start();
  async function launch() {
    // A scenario that crashed the browser does not take the next ones with it.
    if (!browser.isConnected()) browser = await start();
    const context = await browser.newContext({
      acceptDownloads: true,
      viewport: { width: 1280, height: 800 },
      locale: "es-MX",
    });
    const close = async () => {
      await context.close().catch(() => {});
    };
    return { context, close };
  }

  console.log(`Pruebas de navegador contra ${server.baseUrl} (${useMock ? "simulador" : "host"}): ${scenarios.length} escenarios`);
  let passed = 0;
  let failed = 0;
  try {
    for (const s of scenarios) await runOne(s);
  } finally {
    await browser.close().catch(() => {});
  }
  if (scenarios.length === 0) console.log("run: ningún escenario para este destino");
  console.log(`${passed} passed, ${failed} failed`);
  return failed || scenarios.length === 0 ? 1 : 0;

  async function runOne(s) {
    const { context, close } = await launch();
    const page = context.pages()[0] || await context.newPage();
    const consoleLines = [];
    page.on("console", (m) => consoleLines.push(`[${m.type()}] ${m.text()}`));
    page.on("pageerror", (e) => consoleLines.push(`[pageerror] ${e.message}`));
    const t0 = Date.now();
    try {
      await withTimeout(s.fn({ page, context, baseUrl: server.baseUrl, consoleLines, moduleDir: server.moduleDir, hostBin: server.hostBin, launch }), SCENARIO_TIMEOUT_MS, s.full);
      passed++;
      console.log(`  ok    ${s.full} (${Date.now() - t0} ms)`);
    } catch (err) {
      failed++;
      console.log(`  FALLA ${s.full} (${Date.now() - t0} ms)`);
      console.log("        " + String(err && err.stack || err).split("\n").slice(0, 8).join("\n        "));
      if (consoleLines.length) console.log("        consola del navegador:\n          " + consoleLines.slice(-15).join("\n          "));
      const shot = path.join(os.tmpdir(), `orva-falla-${s.full.replace(/[^\w]+/g, "_")}.png`);
      await page.screenshot({ path: shot }).then(() => console.log("        captura: " + shot), () => {});
    } finally {
      await close();
    }
  }
}

main().then((code) => process.exit(code), (err) => {
  console.error("run: " + (err && err.stack || err));
  process.exit(2);
});
