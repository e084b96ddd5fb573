// Browser client against the real host and module (run.mjs --host/--dir):
// what a new session shows and does before anyone signs in.
import assert from "node:assert/strict";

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
