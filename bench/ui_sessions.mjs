// Load of the browser side: N sessions (default 300) sign in and open the
// company screen at the same time, then each sends ordinary events (a click
// on the open tab's tool button). Prints errors and answer-time percentiles.
//
//   node bench/ui_sessions.mjs BASE_URL MODULE_DIR [sessions] [events-per-session]
//
// Needs a test build of the host (the captcha word comes from its test-only route).
import fs from "node:fs";
import path from "node:path";

const [base, moduleDir, nArg, eArg] = process.argv.slice(2);
if (!base || !moduleDir) {
  console.error("uso: node bench/ui_sessions.mjs BASE_URL MODULE_DIR [sesiones] [eventos]");
  process.exit(2);
}
const sessions = Number(nArg || 300);
const eventsPerSession = Number(eArg || 20);
const password = fs.readFileSync(path.join(moduleDir, "DEMO-ACCESS.txt"), "utf8")
  .split(/\r?\n/).find((l) => l.startsWith("admin = ")).slice(8).trim();

function idsFrom(ops, ids = {}) {
  const learn = (n) => { ids[n.name] = n.id; (n.children || []).forEach(learn); };
  for (const op of ops) if (op.node) learn(op.node);
  return ids;
}

async function session() {
  let cookie = "";
  const call = async (method, p, body) => {
    const r = await fetch(new URL(p, base), {
      method, body, headers: { "Content-Type": "application/json", ...(cookie ? { Cookie: cookie } : {}) },
    });
    const set = r.headers.get("set-cookie");
    if (set && set.startsWith("ORVASESSION=")) cookie = set.split(";")[0];
    if (r.status !== 200) throw new Error(`${p}: HTTP ${r.status}`);
    return r;
  };
  const html = await (await call("GET", "/")).text();
  const boot = JSON.parse(html.split('<script id="orva-boot" type="application/json">')[1].split("</script>")[0].replaceAll("<\\/", "</"));
  const ids = idsFrom(boot.ops);
  const word = await (await call("GET", "/ui/test/value?name=captcha")).text();
  let seq = 0;
  const event = async (name, ev, values = {}) => {
    const v = {};
    for (const [k, val] of Object.entries(values)) v[ids[k]] = val;
    const t0 = performance.now();
    const ans = await (await call("POST", "/ui/event", JSON.stringify({ seq: ++seq, id: ids[name], event: ev, params: {}, values: v }))).json();
    const ms = performance.now() - t0;
    idsFrom(ans.ops, ids);
    return { ans, ms };
  };
  const signIn = await event("btnEntrar", "click", { UniEdit1: word, edtUsuario: "admin", edtPasswd: password });
  if (!signIn.ans.ops.some((o) => o.op === "tree" && o.node.name === "MainForm")) throw new Error("no entró");
  const open = await event("UniToolButton2", "click");
  if (!open.ans.ops.some((o) => o.op === "create")) throw new Error("no abrió la pantalla");
  const times = [];
  for (let i = 0; i < eventsPerSession; i++) times.push((await event("UniToolButton2", "click")).ms);
  await event("MainForm", "close");
  return { times, signIn: signIn.ms, open: open.ms };
}

const t0 = performance.now();
const results = await Promise.allSettled(Array.from({ length: sessions }, () => session()));
const wall = performance.now() - t0;
const ok = results.filter((r) => r.status === "fulfilled").map((r) => r.value);
const errors = results.filter((r) => r.status === "rejected").map((r) => String(r.reason.message || r.reason));
const times = ok.flatMap((r) => r.times).sort((a, b) => a - b);
const pct = (a, p) => (a.length ? a[Math.min(a.length - 1, Math.floor((p / 100) * a.length))] : NaN);
const opens = ok.map((r) => r.open).sort((a, b) => a - b);
console.log(JSON.stringify({
  sessions, eventsPerSession, errors: errors.length, firstErrors: [...new Set(errors)].slice(0, 3),
  wallSeconds: +(wall / 1000).toFixed(2),
  ordinaryEventMs: { p50: +pct(times, 50).toFixed(1), p99: +pct(times, 99).toFixed(1), max: +times.at(-1)?.toFixed(1) },
  openCompanyMs: { p50: +pct(opens, 50).toFixed(1), p99: +pct(opens, 99).toFixed(1) },
}, null, 1));
process.exit(errors.length ? 1 : 0);
