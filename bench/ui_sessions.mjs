// Load of the browser side: N sessions (default 300) load the login page, sign
// in, open the company screen, then each sends ordinary events (a click on the
// open tab's tool button) and finally closes the main form. Prints one JSON
// object: sessions, events, errors, throughput and the answer-time percentiles
// of ordinary events, with sign-in and the opening of the company screen
// reported apart (they run statements; ordinary events do not).
//
//   node bench/ui_sessions.mjs BASE_URL MODULE_DIR [sessions] [events-per-session]
//        [--think-ms MS] [--ramp-s S] [--label TEXT]
//   node bench/ui_sessions.mjs --static URL [sessions] [requests-per-session]
//
// --think-ms  pause of each session after every ordinary answer before its next
//             event (0: the next event goes out as soon as the answer is in,
//             which measures throughput; 1000: a user reading the screen,
//             which measures response time).
// --ramp-s    sessions start spread evenly over this many seconds instead of
//             all at once (users do not sign in on the same millisecond).
// --static    the peer: the same number of concurrent loops fetching one
//             static URL (GET) with no think time, timed the same way.
//
// Sessions that sign in while others send ordinary events slow those events
// down; "steadyEventMs" are the ordinary events sent once every session was in.
//
// Needs a test build of the host (the captcha word comes from its test-only route).
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";

const { values: opt, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    "think-ms": { type: "string", default: "0" },
    "ramp-s": { type: "string", default: "0" },
    label: { type: "string", default: "" },
    static: { type: "string" },
  },
});
const staticUrl = opt.static;
const [base, moduleDir] = staticUrl ? [] : positionals;
const [nArg, eArg] = staticUrl ? positionals : positionals.slice(2);
if (!staticUrl && (!base || !moduleDir)) {
  console.error("uso: node bench/ui_sessions.mjs BASE_URL MODULE_DIR [sesiones] [eventos] [--think-ms MS] [--ramp-s S]\n" +
    "     node bench/ui_sessions.mjs --static URL [sesiones] [peticiones]");
  process.exit(2);
}
const sessions = Number(nArg || 300);
const eventsPerSession = Number(eArg || 20);
const thinkMs = Number(opt["think-ms"]);
const rampMs = Number(opt["ramp-s"]) * 1000;
for (const [name, v] of [["sesiones", sessions], ["eventos", eventsPerSession], ["--think-ms", thinkMs], ["--ramp-s", rampMs]]) {
  if (!Number.isFinite(v) || v < 0) { console.error(`valor no válido para ${name}`); process.exit(2); }
}
const password = staticUrl ? "" : fs.readFileSync(path.join(moduleDir, "DEMO-ACCESS.txt"), "utf8")
  .split(/\r?\n/).find((l) => l.startsWith("admin = ")).slice(8).trim();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function idsFrom(ops, ids = {}) {
  const learn = (n) => { ids[n.name] = n.id; (n.children || []).forEach(learn); };
  for (const op of ops) if (op.node) learn(op.node);
  return ids;
}

// One timed ordinary event: start and end on the run's clock, answer bytes.
const sample = (t0, t1, bytes) => ({ start: t0, ms: t1 - t0, bytes });

async function session(index) {
  if (rampMs && sessions > 1) await sleep((index * rampMs) / sessions);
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
    const text = await (await call("POST", "/ui/event", JSON.stringify({ seq: ++seq, id: ids[name], event: ev, params: {}, values: v }))).text();
    const t1 = performance.now();
    const ans = JSON.parse(text);
    idsFrom(ans.ops, ids);
    return { ans, s: sample(t0, t1, Buffer.byteLength(text)) };
  };
  const signIn = await event("btnEntrar", "click", { UniEdit1: word, edtUsuario: "admin", edtPasswd: password });
  if (!signIn.ans.ops.some((o) => o.op === "tree" && o.node.name === "MainForm")) throw new Error("no entró");
  const open = await event("UniToolButton2", "click");
  if (!open.ans.ops.some((o) => o.op === "create")) throw new Error("no abrió la pantalla");
  const events = [];
  for (let i = 0; i < eventsPerSession; i++) {
    if (thinkMs) await sleep(thinkMs);
    const { ans, s } = await event("UniToolButton2", "click");
    // An ordinary answer that carries a message box means the host refused the event.
    if (ans.ops.some((o) => o.op === "message")) throw new Error("el evento devolvió un mensaje");
    events.push(s);
  }
  await event("MainForm", "close");
  return { events, signIn: signIn.s.ms, open: open.s.ms, inAt: open.s.start + open.s.ms };
}


// The peer: the same concurrency fetching one static answer, no think time.
async function staticLoop() {
  const events = [];
  for (let i = 0; i < eventsPerSession; i++) {
    const t0 = performance.now();
    const r = await fetch(staticUrl);
    const body = await r.arrayBuffer();
    const t1 = performance.now();
    if (r.status !== 200) throw new Error(`HTTP ${r.status}`);
    events.push(sample(t0, t1, body.byteLength));
  }
  return { events };
}

const pct = (a, p) => (a.length ? a[Math.min(a.length - 1, Math.floor((p / 100) * a.length))] : NaN);
const round = (x) => (Number.isFinite(x) ? +x.toFixed(1) : null);
const spread = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return { p50: round(pct(s, 50)), p90: round(pct(s, 90)), p99: round(pct(s, 99)), max: round(s.at(-1)) };
};

const t0 = performance.now();
const results = await Promise.allSettled(Array.from({ length: sessions }, (_, i) => (staticUrl ? staticLoop() : session(i))));
const wall = performance.now() - t0;
const ok = results.filter((r) => r.status === "fulfilled").map((r) => r.value);
const errors = results.filter((r) => r.status === "rejected").map((r) => String(r.reason?.message || r.reason));
const events = ok.flatMap((r) => r.events);
// Throughput of ordinary events: answers per second over the span in which
// ordinary events were in flight (sign-in and opening excluded).
// (reduce, not spread: a long run has more events than a call takes arguments)
const first = events.reduce((m, e) => Math.min(m, e.start), Infinity);
const last = events.reduce((m, e) => Math.max(m, e.start + e.ms), -Infinity);
const out = {
  mode: staticUrl ? "static peer" : thinkMs ? "think time" : "throughput",
  label: opt.label || undefined,
  sessions, eventsPerSession, thinkMs, rampSeconds: rampMs / 1000,
  events: events.length,
  errors: errors.length, firstErrors: [...new Set(errors)].slice(0, 3),
  wallSeconds: round(wall / 1000),
  eventsPerSecond: events.length ? Math.round(events.length / ((last - first) / 1000)) : 0,
  answerBytes: events.length ? events[0].bytes : 0,
  ordinaryEventMs: spread(events.map((e) => e.ms)),
};
if (!staticUrl) {
  // Ordinary events sent once every session had signed in and opened its
  // screen: the steady state, without the sign-in statements competing.
  const allIn = ok.reduce((m, r) => Math.max(m, r.inAt), -Infinity);
  const steady = events.filter((e) => e.start >= allIn);
  out.steadyEvents = steady.length;
  out.steadyEventMs = spread(steady.map((e) => e.ms));
  out.signInMs = spread(ok.map((r) => r.signIn));
  out.openCompanyMs = spread(ok.map((r) => r.open));
}
console.log(JSON.stringify(out, null, 1));
process.exit(errors.length ? 1 : 0);
