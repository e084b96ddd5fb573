// Browser client against the real host and module (run.mjs --host/--dir):
// what a new session shows and does before anyone signs in.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

export const target = "host";

const byName = (n) => `[data-name="${n}"]`;
const input = (n) => `${byName(n)} input`;

async function open(page, baseUrl) {
  await page.goto(baseUrl);
  await page.waitForSelector(byName("btnEntrar"));
}

async function messageText(page) {
  const layer = page.locator(".orva-msg-layer").last();
  await layer.waitFor();
  const text = (await layer.locator(".orva-msg-text").innerText()).trim();
  await layer.locator('[data-answer="ok"]').click();
  await layer.waitFor({ state: "detached" });
  return text;
}

export async function loginFormOfANewSession({ page, baseUrl, consoleLines }) {
  await open(page, baseUrl);
  assert.equal(await page.title(), "ORVA Pradel 24");
  assert.match(await page.locator(`${byName("UniLoginForm1")} .orva-window-title`).textContent(),
    /^Login, Versión: (\d+\.\d+\.\d+\.\d+|Versión no disponible)$/);
  assert.equal(await page.locator(`${byName("UniPanel2")} .orva-panel-caption`).textContent(), "Módulo C - ORVA 24");
  assert.match(await page.locator(byName("LblRFC")).textContent(), /^RFC: /);
  assert.match(await page.locator(byName("LblIMMEX")).textContent(), /^IMMEX: /);
  assert.equal(await page.locator(input("edtPasswd")).getAttribute("type"), "password");
  const form = await page.locator(byName("UniLoginForm1")).boundingBox();
  assert.ok([605, 805].includes(Math.round(form.width)));
  // The captcha picture is loaded and the caret waits in its answer field.
  assert.ok(await page.locator(`${byName("UniImage1")} img`).evaluate((i) => i.complete && i.naturalWidth > 0));
  assert.equal(await page.evaluate(() => document.activeElement.closest("[data-name]")?.dataset.name), "UniEdit1");
  assert.deepEqual(consoleLines.filter((l) => l.startsWith("[pageerror]")), []);
}

export async function captchaChecksComeFirst({ page, baseUrl }) {
  await open(page, baseUrl);
  await page.click(byName("btnEntrar"));
  assert.equal(await messageText(page), "En necesario capturar el captcha antes de intentar ingresar.");
  // Blanks are an answer, and a wrong one.
  await page.fill(input("UniEdit1"), "   ");
  await page.click(byName("btnEntrar"));
  assert.equal(await messageText(page), "Captcha incorrecto, vuelve a intentar.");
  // Enter in the password field runs the same first step.
  await page.fill(input("edtPasswd"), "x");
  await page.press(input("edtPasswd"), "Enter");
  assert.equal(await messageText(page), "Captcha incorrecto, vuelve a intentar.");
}

export async function newCaptchaButtonReplacesThePicture({ page, baseUrl }) {
  await open(page, baseUrl);
  const img = page.locator(`${byName("UniImage1")} img`);
  const before = await img.getAttribute("src");
  await page.click(byName("UniBitBtn1"));
  await page.waitForFunction((old) => document.querySelector("[data-name=UniImage1] img").getAttribute("src") !== old, before);
}

export async function leavingEndsTheSession({ page, baseUrl }) {
  await open(page, baseUrl);
  await page.click(byName("UniButton2"));
  await page.getByText("Sesión web finalizada.").waitFor();
  assert.equal(await page.locator(".orva-stage").count(), 0);
  // The restart link opens a new session with a new login form.
  await page.getByRole("link", { name: "Reiniciar aplicación" }).click();
  await page.waitForSelector(byName("btnEntrar"));
}

export async function requestsWithoutTheSessionCookieGetTheInvalidSessionPage({ page, context, baseUrl }) {
  await open(page, baseUrl);
  await context.clearCookies();
  await page.click(byName("btnEntrar"));
  await page.getByText("Sesión inválida o sesión caducada.").waitFor();
  assert.equal(await page.locator(".orva-stage").count(), 0);
}

// Fault: the 240 x 80 captcha was shrunk into its 161 x 47 box (glyphs about
// 9 px tall, l/1, h/n and S/5 misread). It shows at its own size, clipped.
export async function captchaShowsAtItsOwnSize({ page, baseUrl }) {
  await open(page, baseUrl);
  const img = page.locator(`${byName("UniImage1")} img`);
  await page.waitForFunction(() => document.querySelector("[data-name=UniImage1] img")?.complete);
  const natural = await img.evaluate((i) => [i.naturalWidth, i.naturalHeight]);
  assert.deepEqual(natural, [240, 80]);
  const shown = await img.boundingBox();
  assert.deepEqual([shown.width, shown.height], [240, 80]);
  const frame = await page.locator(byName("UniImage1")).boundingBox();
  assert.deepEqual([frame.width, frame.height], [161, 47], "the box clips the picture");
  assert.deepEqual([shown.x, shown.y], [frame.x, frame.y]);
}

// Fault: a stale session cookie on the bare address showed the invalid-session
// page and needed a click on "Reiniciar aplicación".
export async function staleCookieOnTheAddressOpensTheLoginForm({ page, context, baseUrl }) {
  await context.addCookies([{ name: "ORVASESSION", value: "0123456789abcdef0123456789abcdef", url: baseUrl }]);
  await open(page, baseUrl);
  assert.equal(await page.getByText("Sesión inválida o sesión caducada.").count(), 0);
  const cookie = (await context.cookies(baseUrl)).find((c) => c.name === "ORVASESSION");
  assert.notEqual(cookie.value, "0123456789abcdef0123456789abcdef");
}

// Fault: with the database unreachable, an anonymous visitor saw a second box
// under the login form's message with the database file's server path.
export async function brokenConnectionShowsNoServerDetail({ page, baseUrl, moduleDir }) {
  const file = path.join(moduleDir, "db", "ORVAP_main.db");
  fs.renameSync(file, file + ".fuera");
  try {
    await page.goto(baseUrl);
    const layer = page.locator(".orva-msg-layer");
    await layer.first().waitFor();
    await page.waitForTimeout(300);
    assert.equal(await layer.count(), 1, "one box only");
    assert.equal((await layer.locator(".orva-msg-text").innerText()).trim(),
      "No fue posible establecer conexión con la base de datos configurada. Verifique los datos de conexión.");
    const text = await page.evaluate(() => document.body.innerText);
    assert.ok(!text.includes(moduleDir) && !/\.db\b/.test(text), text);
  } finally {
    fs.renameSync(file + ".fuera", file);
  }
}
