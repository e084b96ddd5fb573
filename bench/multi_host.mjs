// Browser sessions through a proxy in front of several hosts: N sessions load
// the login page, sign in, open the company screen and send an ordinary event
// every THINK ms until DURATION seconds have passed. Each session notes the
// host that served it (the proxy's X-Orva-Host header) and how it ended:
// "ok" (it ran to the end), "invalid" (an answer was the invalid-session page:
// its host went away) or an error. Prints one JSON object with the counts per
// host and the answer times of ordinary events.
//
//   node bench/multi_host.mjs BASE_URL MODULE_DIR [sessions] [duration-s] [think-ms]
//
// Needs a test build of the host (the captcha word comes from its test-only route).
import fs from "node:fs";
import path from "node:path";

const [base, moduleDir, nArg, dArg, tArg] = process.argv.slice(2);
if (!base || !moduleDir) {
  console.error("uso: node bench/multi_host.mjs BASE_URL MODULE_DIR [sesiones] [segundos] [pausa-ms]");
  process.exit(2);
}
const sessions = Number(nArg || 100);
const durationMs = Number(dArg || 30) * 1000;
const thinkMs = Number(tArg || 1000);
const password = fs.readFileSync(path.join(moduleDir, "DEMO-ACCESS.txt"), "utf8")
  .split(/\r?\n/).find((l) => l.startsWith("admin = ")).slice(8).trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const t0 = performance.now();
const now = () => performance.now() - t0;

function idsFrom(ops, ids = {}) {
  const learn = (n) => { ids[n.name] = n.id; (n.children || []).forEach(learn); };
  for (const op of ops) if (op.node) learn(op.node);
  return ids;
}

class InvalidSession extends Error {}

async function session(index) {
  await sleep((index * 2000) / sessions);  // sign-ins spread over 2 s
  const cookies = new Map();
  let host = "";
  const call = async (method, p, body) => {
    const cookie = [...cookies].map(([k, v]) => `${k}=${v}`).join("; ");
    const r = await fetch(new URL(p, base), {
      method, body, headers: { "Content-Type": "application/json", ...(cookie ? { Cookie: cookie } : {}) },
    });
    for (const c of r.headers.getSetCookie()) {
      const [pair] = c.split(";");
      const at = pair.indexOf("=");
      cookies.set(pair.slice(0, at), pair.slice(at + 1));
    }
    if (!host) host = r.headers.get("x-orva-host") || "?";
    if (r.status !== 200) throw new Error(`${p}: HTTP ${r.status}`);
    return r;
  };
  const html = await (await call("GET", "/")).text();
  const boot = JSON.parse(html.split('<script id="orva-boot" type="application/json">')[1].split("</script>")[0].replaceAll("<\\/", "</"));
  const ids = idsFrom(boot.ops);
  const word = await (await call("GET", "/ui/test/value?name=captcha")).text();
  let seq = 0;
  const times = [];
  const event = async (name, ev, values = {}) => {
    const v = {};
    for (const [k, val] of Object.entries(values)) v[ids[k]] = val;
    const started = performance.now();
    const text = await (await call("POST", "/ui/event", JSON.stringify({ seq: ++seq, id: ids[name], event: ev, params: {}, values: v }))).text();
    times.push(performance.now() - started);
    const ans = JSON.parse(text);
    if (ans.ops.some((o) => o.op === "page" && o.html.includes("Sesión inválida o sesión caducada.")))
      throw new InvalidSession(String(Math.round(now())));
    idsFrom(ans.ops, ids);
    return ans;
  };
  try {
    const signIn = await event("btnEntrar", "click", { UniEdit1: word, edtUsuario: "admin", edtPasswd: password });
    if (!signIn.ops.some((o) => o.op === "tree" && o.node.name === "MainForm")) throw new Error("no entró");
    await event("UniToolButton2", "click");
    while (now() < durationMs) {
      await sleep(thinkMs);
      await event("UniToolButton2", "click");
    }
    await event("MainForm", "close");
    return { host, outcome: "ok", times };
  } catch (e) {
    if (e instanceof InvalidSession) return { host, outcome: "invalid", at: Number(e.message), times };
    return { host, outcome: "error", error: String(e.message || e), times };
  }
}

const results = await Promise.all(Array.from({ length: sessions }, (_, i) => session(i).catch((e) => ({
  host: "?", outcome: "error", error: String(e.message || e), times: [] }))));
const byHost = {};
for (const r of results) {
  const h = (byHost[r.host] ||= { sessions: 0, ok: 0, invalid: 0, errors: 0, firstInvalidMs: null });
  h.sessions++;
  if (r.outcome === "ok") h.ok++;
  else if (r.outcome === "invalid") {
    h.invalid++;
    h.firstInvalidMs = h.firstInvalidMs == null ? r.at : Math.min(h.firstInvalidMs, r.at);
  } else h.errors++;
}
const all = results.flatMap((r) => r.times).sort((a, b) => a - b);
const pct = (p) => (all.length ? +all[Math.min(all.length - 1, Math.floor((p / 100) * all.length))].toFixed(1) : null);
const errors = [...new Set(results.filter((r) => r.outcome === "error").map((r) => r.error))].slice(0, 3);
console.log(JSON.stringify({ sessions, durationSeconds: durationMs / 1000, thinkMs, byHost, events: all.length,
  eventMs: { p50: pct(50), p90: pct(90), p99: pct(99), max: all.length ? +all.at(-1).toFixed(1) : null }, errors }, null, 1));
