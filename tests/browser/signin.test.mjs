// Signing in and working in the main window, as a new user would, against
// the real host and module. Needs a test build: the captcha word of the
// session is read from the test-only route /ui/test/value.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { byName, demoPassword, input } from "./demo.mjs";

export const target = "host";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// Screenshots for the README are refreshed only on request
// (ORVA_UPDATE_SCREENSHOTS=1); otherwise they go to the temporary folder.
const shots = process.env.ORVA_UPDATE_SCREENSHOTS ? path.join(root, "docs/images") : os.tmpdir();

function demoSecret(moduleDir, user) {
  const text = fs.readFileSync(path.join(moduleDir, "DEMO-ACCESS.txt"), "utf8");
  const section = text.split("[secretos]")[1] || "";
  const line = section.split(/\r?\n/).find((l) => l.startsWith(`${user} = `));
  assert.ok(line, `no hay secreto de demostración para ${user}`);
  return line.slice(user.length + 3).trim();
}

// The six-digit code of a Base32 secret at a time (RFC 6238, SHA-1, 30 s),
// written here apart from the server's own.
function totp(secret, seconds) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = "";
  for (const c of secret) bits += alphabet.indexOf(c).toString(2).padStart(5, "0");
  const key = Buffer.from(bits.match(/.{8}/g).map((b) => parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(seconds / 30)));
  const h = crypto.createHmac("sha1", key).update(counter).digest();
  const o = h[19] & 15;
  return String((h.readUInt32BE(o) & 0x7fffffff) % 1000000).padStart(6, "0");
}

function setSecondStep(moduleDir, on) {
  execFileSync("sqlite3", [path.join(moduleDir, "db", "ORVAP_main.db"),
    `UPDATE Ca_Cliente SET Cli_MultiFactAutWEB = '${on ? "S" : "N"}' WHERE Cli_EsEmpresa = 'S'`]);
}

async function captchaWord(page, baseUrl) {
  const r = await page.request.get(new URL("/ui/test/value?name=captcha", baseUrl).href);
  assert.equal(r.status(), 200, "la prueba necesita una compilación con ganchos de prueba");
  return r.text();
}

async function messageText(page) {
  const layer = page.locator(".orva-msg-layer").last();
  await layer.waitFor();
  const text = (await layer.locator(".orva-msg-text").innerText()).trim();
  await layer.locator('[data-answer="ok"]').click();
  await layer.waitFor({ state: "detached" });
  return text;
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

const sessionCookie = async (context) => (await context.cookies()).find((c) => c.name === "ORVASESSION")?.value;

export async function signInAsANewUserWould({ page, context, baseUrl, moduleDir, consoleLines }) {
  await page.goto(baseUrl);
  await page.waitForSelector(byName("btnEntrar"));
  const word = await captchaWord(page, baseUrl);
  const idBeforeSignIn = await sessionCookie(context);
  assert.ok(idBeforeSignIn);
  await page.screenshot({ path: path.join(shots, "login.png") });

  // A wrong captcha, then an unknown user.
  await page.fill(input("UniEdit1"), word + "x");
  await page.fill(input("edtUsuario"), "admin");
  await page.click(byName("btnEntrar"));
  assert.equal(await messageText(page), "Captcha incorrecto, vuelve a intentar.");
  await page.fill(input("UniEdit1"), word.replace(/[a-z]/g, (c) => c.toUpperCase()));  // letters in other case
  await page.fill(input("edtUsuario"), "nadie");
  await page.click(byName("btnEntrar"));
  assert.equal(await messageText(page), "El usuario no existe o no esta activo en la base de datos de ORVA-Pradel 24");

  // A wrong password clears the field; the captcha stays the same.
  await page.fill(input("edtUsuario"), "ADMIN");
  await page.fill(input("edtPasswd"), "equivocada");
  await page.click(byName("btnEntrar"));
  assert.equal(await messageText(page), "Contraseña incorrecta.");
  assert.equal(await page.inputValue(input("edtPasswd")), "");
  assert.equal(await captchaWord(page, baseUrl), word);

  // The right password and Enter sign in.
  await page.fill(input("edtPasswd"), demoPassword(moduleDir, "admin"));
  await page.press(input("edtPasswd"), "Enter");
  await page.waitForSelector(byName("MainForm"));
  assert.equal(await page.title(), "ORVA Pradel 24 (Apartado C)");
  const title = await page.locator(`${byName("MainForm")} .orva-window-title`).first().textContent();
  assert.match(title, /^ORVA Pradel 24 \(Apartado C\) \[Nombre BD:ORVAP_main, .+, RFC: .+, IMMEX: .*\], Versión: /);
  // The sign-in gave the session a new id; the browser took it, so the main
  // window goes on working and a reload shows it again.
  const idAfterSignIn = await sessionCookie(context);
  assert.ok(idAfterSignIn && idAfterSignIn !== idBeforeSignIn);
  await page.click(byName("UniToolButton2"));
  await page.locator(input("edtRazon")).waitFor();
  await page.reload();
  await page.waitForSelector(byName("MainForm"));
  assert.deepEqual(consoleLines.filter((l) => l.startsWith("[pageerror]")), []);
}

export async function tabsCompanyDataAndSignOut({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  await page.click(byName("UniToolButton2"));
  const razon = page.locator(input("edtRazon"));
  await razon.waitFor();
  assert.match(await razon.inputValue(), /S\.A\. de C\.V\./);
  // The address grid shows rows.
  await page.locator(`${byName("UniDBGrid1")} .tabulator-row`).first().waitFor();
  assert.ok(await page.locator(`${byName("UniDBGrid1")} .tabulator-row`).count() > 0);
  // Fault: the address grid offered "Limpiar filtros" and sortable-looking
  // titles that did nothing. It has neither filters nor sorting.
  assert.equal(await page.locator(`${byName("UniDBGrid1")} .orva-grid-clear`).isVisible(), false);
  assert.equal(await page.locator(`${byName("UniDBGrid1")} .tabulator-col.orva-sortable`).count(), 0);
  await page.screenshot({ path: path.join(shots, "main-window.png") });

  // A second click keeps one tab; closing it and clicking again opens a fresh one.
  await page.click(byName("UniToolButton2"));
  assert.equal(await page.locator(".orva-tabhead", { hasText: "Datos del Contribuyente" }).count(), 1);
  await page.locator(".orva-tabhead", { hasText: "Datos del Contribuyente" }).locator(".orva-tabhead-close").click();
  await page.locator(".orva-tabhead", { hasText: "Datos del Contribuyente" }).waitFor({ state: "detached" });
  await page.click(byName("UniToolButton2"));
  await page.locator(".orva-tabhead", { hasText: "Datos del Contribuyente" }).waitFor();

  // The window's close control signs out.
  await page.locator(`${byName("MainForm")} .orva-window-close`).first().click();
  await page.getByText("Sesión web finalizada.").waitFor();
}

export async function anotherBrowserCannotReachTheSession({ page, baseUrl, moduleDir, launch }) {
  await signIn(page, baseUrl, moduleDir);
  await page.click(byName("UniToolButton2"));
  await page.locator(input("edtRazon")).waitFor();
  const tabButton = await page.locator(byName("UniToolButton2")).getAttribute("data-id");

  const other = await launch();
  try {
    const otherPage = other.context.pages()[0] || await other.context.newPage();
    await otherPage.goto(baseUrl);
    await otherPage.waitForSelector(byName("btnEntrar"));  // its own new session, at the login form
    // Events naming the first session's controls do nothing in the second one.
    const answer = await otherPage.evaluate(async (id) => {
      const r = await fetch("/ui/event", { method: "POST", headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ seq: 1, id, event: "click", params: {}, values: {} }) });
      return r.json();
    }, tabButton);
    assert.equal(JSON.stringify(answer.ops).includes("Datos del Contribuyente"), false);
    assert.equal(await otherPage.locator(byName("MainForm")).count(), 0);
  } finally {
    await other.close();
  }
  // Without the cookie there is no session at all.
  const r = await fetch(new URL("/ui/event", baseUrl), { method: "POST", body: "{}" });
  assert.match(JSON.stringify(await r.json()), /Sesión inválida o sesión caducada/);
}

// Fault: reloading the page (F5) in the main window put the browser title
// back to "ORVA Pradel 24".
export async function reloadKeepsTheMainWindowTitle({ page, baseUrl, moduleDir }) {
  await signIn(page, baseUrl, moduleDir);
  assert.equal(await page.title(), "ORVA Pradel 24 (Apartado C)");
  await page.reload();
  await page.waitForSelector(byName("MainForm"));
  assert.equal(await page.title(), "ORVA Pradel 24 (Apartado C)");
}

function demoSetting(moduleDir, key) {
  const line = fs.readFileSync(path.join(moduleDir, "orva.ini"), "utf8").split(/\r?\n/).find((l) => l.startsWith(`${key} = `));
  assert.ok(line, `falta ${key} en orva.ini`);
  return line.slice(key.length + 3).trim();
}

// The text of the QR picture shown in the page, read back by zbarimg.
async function qrText(page) {
  const src = await page.locator(`${byName("QrCodeImg")} img`).getAttribute("src");
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "orva-qr-")), "qr.png");
  fs.writeFileSync(file, Buffer.from(src.slice(src.indexOf(",") + 1), "base64"));
  const out = execFileSync("zbarimg", ["--raw", "-q", file], { encoding: "utf8" });
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
  return out.trim().split("\n").pop();
}

async function passwordStep(page, baseUrl, moduleDir, user) {
  await page.goto(baseUrl);
  await page.waitForSelector(byName("btnEntrarSegundo"));
  await page.fill(input("UniEdit1"), await captchaWord(page, baseUrl));
  await page.fill(input("edtUsuario"), user);
  await page.fill(input("edtPasswd"), demoPassword(moduleDir, user));
  await page.click(byName("btnEntrar"));
}

// Waits, when the current 30-second step is nearly over, for the next one,
// so that a code stays valid for the next `seconds`.
async function stepWithRoom(page, seconds) {
  const into = (Date.now() / 1000) % 30;
  if (into > 30 - seconds) await page.waitForTimeout((30 - into) * 1000 + 300);
}

// Fault (mended): the enrolment picture, with the secret, was shown after
// every password step and held an address no authenticator reads; a used code
// was accepted again from another session; Enter in the code field ran the
// password step again.
export async function twoStepSignInEnrolsOnceAndRefusesAUsedCode({ page, context, baseUrl, moduleDir, hostBin }) {
  setSecondStep(moduleDir, true);  // read by sessions created from now on
  try {
    await passwordStep(page, baseUrl, moduleDir, "auditor");
    assert.equal((await page.locator(byName("btnEntrar")).innerText()).trim(), "Entrar (Primer Paso)");

    // The enrolment picture appears: 3 pixels per module with a 4-module
    // quiet zone, holding the key URI; the secret is beside it as text.
    const qr = page.locator(`${byName("QrCodeImg")} img`);
    await page.waitForFunction((sel) => {
      const img = document.querySelector(sel);
      return img && img.src.startsWith("data:image/png") && img.naturalWidth > 0;
    }, `${byName("QrCodeImg")} img`);
    const width = await qr.evaluate((img) => img.naturalWidth);
    assert.equal(width % 3, 0);
    assert.ok((width / 3 - 8 - 17) % 4 === 0, `ancho ${width} no es de un símbolo QR`);
    const secret = demoSecret(moduleDir, "auditor");
    const issuer = encodeURIComponent(demoSetting(moduleDir, "account_label"));
    const account = encodeURIComponent(demoSetting(moduleDir, "account_email"));
    assert.equal(await qrText(page), `otpauth://totp/${issuer}:${account}?secret=${secret}&issuer=${issuer}`);
    assert.equal((await page.locator(byName("lblSecretKey")).innerText()).replace(/\s/g, ""), secret);
    assert.ok(await page.locator(byName("lblSecretKey")).isVisible());
    await page.screenshot({ path: path.join(shots, "second-step.png") });

    // A wrong code is refused with the form's text; the right one, sent with
    // Enter from the code field, signs in.
    await stepWithRoom(page, 10);
    const good = totp(secret, Date.now() / 1000);
    await page.fill(input("edtAuthCode"), good === "000000" ? "111111" : "000000");
    await page.click(byName("btnEntrarSegundo"));
    assert.equal(await messageText(page), "Código de autenticación inválido (segundo paso).");
    await page.fill(input("edtAuthCode"), good);
    await page.press(input("edtAuthCode"), "Enter");
    await page.waitForSelector(byName("MainForm"));

    // A new session, in the same step: no picture, no secret, and the used
    // code is refused.
    await context.clearCookies();
    await passwordStep(page, baseUrl, moduleDir, "auditor");
    await page.locator(byName("QrCodeImg")).waitFor({ state: "hidden" });
    assert.equal(await page.locator(byName("lblSecretKey")).isVisible(), false);
    assert.equal((await page.content()).includes(secret), false);
    await page.fill(input("edtAuthCode"), good);
    await page.press(input("edtAuthCode"), "Enter");
    assert.equal(await messageText(page), "Código de autenticación inválido (segundo paso).");
    assert.equal(await page.locator(byName("MainForm")).count(), 0);

    // The administrator's reset brings the enrolment picture back.
    const said = execFileSync(hostBin, ["--reset-otp", moduleDir, "auditor"], { encoding: "utf8" });
    assert.match(said, /reiniciada/);
    await context.clearCookies();
    await passwordStep(page, baseUrl, moduleDir, "auditor");
    await page.locator(byName("lblSecretKey")).waitFor();
    assert.equal(await qrText(page), `otpauth://totp/${issuer}:${account}?secret=${secret}&issuer=${issuer}`);
  } finally {
    setSecondStep(moduleDir, false);
  }
}
