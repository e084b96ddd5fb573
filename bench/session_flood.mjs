// One browser session floods itself while others use the host: what another
// client and another session wait meanwhile. Prints one JSON object.
//
//   node bench/session_flood.mjs BASE_URL [seconds] [flood-loops] [hold-ms]
//   defaults:                              10        20            2000
//
// The flooding session keeps one long request running (a test-build route
// that holds the session for hold-ms, standing for a staged load or a
// report) and flood-loops further loops sending its events with no pause
// (tabs and timers of the same browser), each sending again as soon as it
// has an answer, after a "busy" one when its Retry-After has passed (as the
// browser client does; --no-wait: at once, a hostile client). Meanwhile one loop calls /api/ping and
// one loop sends events of a second session, each with no pause; their
// answer times are the figures. With --idle the flooding session sends
// nothing: the same two loops on a quiet host, the peer of the run.
import { parseArgs } from "node:util";

const { values: opt, positionals } = parseArgs({ allowPositionals: true, options: { idle: { type: "boolean" }, "no-wait": { type: "boolean" } } });
const [base, secArg, loopArg, holdArg] = positionals;
if (!base) {
  console.error("uso: node bench/session_flood.mjs BASE_URL [segundos] [lazos] [ms-de-espera] [--idle]");
  process.exit(2);
}
const seconds = Number(secArg || 10);
const loops = Number(loopArg || 20);
const holdMs = Number(holdArg || 2000);

async function newSession() {
  const r = await fetch(new URL("/", base));
  await r.text();
  const set = r.headers.get("set-cookie") || "";
  if (r.status !== 200 || !set.startsWith("ORVASESSION=")) throw new Error(`GET /: HTTP ${r.status}`);
  return set.split(";")[0];
}

const event = JSON.stringify({ seq: 1, id: "nadie", event: "click", params: {}, values: {} });
const post = (cookie) =>
  fetch(new URL("/ui/event", base), { method: "POST", body: event, headers: { "Content-Type": "application/json", Cookie: cookie } });

const until = performance.now() + seconds * 1000;
const counts = { flood: 0, floodBusy: 0, holds: 0, errors: 0 };
const firstErrors = [];
const fail = (e) => {
  counts.errors++;
  if (firstErrors.length < 3) firstErrors.push(String(e?.message || e));
};

async function timedLoop(call) {
  const times = [];
  while (performance.now() < until) {
    const t0 = performance.now();
    try {
      const r = await call();
      await r.arrayBuffer();
      if (r.status !== 200) throw new Error(`HTTP ${r.status}`);
      times.push(performance.now() - t0);
    } catch (e) {
      fail(e);
    }
  }
  return times;
}

async function floodLoop(cookie) {
  while (performance.now() < until) {
    try {
      const r = await post(cookie);
      await r.arrayBuffer();
      if (r.status === 503) {
        counts.floodBusy++;
        if (!opt["no-wait"]) await new Promise((done) => setTimeout(done, 1000 * (Number(r.headers.get("Retry-After")) || 1)));
      } else if (r.status === 200) counts.flood++;
      else throw new Error(`flood: HTTP ${r.status}`);
    } catch (e) {
      fail(e);
    }
  }
}

async function holdLoop(cookie) {
  while (performance.now() < until) {
    try {
      const r = await fetch(new URL(`/ui/test/hold?ms=${holdMs}`, base), { headers: { Cookie: cookie } });
      await r.arrayBuffer();
      if (r.status === 200) counts.holds++;
    } catch (e) {
      fail(e);
    }
  }
}

const flooder = await newSession();
const other = await newSession();
const jobs = [timedLoop(() => fetch(new URL("/api/ping", base))), timedLoop(() => post(other))];
if (!opt.idle) {
  jobs.push(holdLoop(flooder));
  for (let i = 0; i < loops; i++) jobs.push(floodLoop(flooder));
}
const [ping, otherSession] = await Promise.all(jobs);

const pct = (a, p) => (a.length ? a[Math.min(a.length - 1, Math.floor((p / 100) * a.length))] : NaN);
const round = (x) => (Number.isFinite(x) ? +x.toFixed(1) : null);
const spread = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return { count: s.length, p50: round(pct(s, 50)), p99: round(pct(s, 99)), max: round(s.at(-1)) };
};
console.log(JSON.stringify({
  mode: opt.idle ? "idle" : opt["no-wait"] ? "flood, no wait" : "flood", seconds, loops: opt.idle ? 0 : loops, holdMs,
  pingMs: spread(ping), otherSessionMs: spread(otherSession), ...counts, firstErrors,
}));
