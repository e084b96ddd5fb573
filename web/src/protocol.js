// Conversation with the server: events (POST ui/event) go one at a time in
// the order they were raised, each carrying the values of the inputs the
// user changed since the previous one; row windows (POST ui/rows) go at
// once; while an event waits longer than 500 ms, ui/sync is polled every
// 500 ms for the scripts a long handler released, and ui/progress for what
// the session's long work is doing (shown with its "Cancelar", work.js).
// While the server says the session is still working on a request, no
// request of the session times out in the browser. Answers are lists of ops
// applied in order (see applyOps). While events run the page shows that it
// is busy and drops the user's clicks (busy.js). A request that finds its
// session busy with another tab's work beyond the server's line for it gets
// 503 {"busy": text}: the busy sign shows the text and the request is sent
// again after Retry-After, within the same time-out.
import { Busy } from "./busy.js";
import { WorkView } from "./work.js";

export const SYNC_DELAY_MS = 500;
// A request's time-out does not count while the last progress poll within
// this many ms said that the server still works for the session.
export const BUSY_GRACE_MS = 5000;

// A failed request: the reason is in `response` ({status, statusText,
// responseText, timedout}).
export class RequestFailure extends Error {
  constructor(response) {
    super(response.statusText || "request failed");
    this.response = response;
  }
}

export class Client {
  // base: URL prefix of the module ("/" or "/app/"); ui: the control tree;
  // ext: {Ext, requestFailed} from ext.js.
  constructor(base, ui, ext) {
    this.base = base;
    this.ui = ui;
    this.ext = ext;
    this.seq = 0;
    this.queue = [];
    this.running = false;
    this.changed = new Set();
    this.stopped = false;
    this.busy = new Busy();
    this.busySeenAt = -Infinity;
    this.work = new WorkView(() => this.cancelWork(), () => this.ui.dialogs.top());
  }

  url(path) {
    return this.base + path;
  }

  // An input's value changed: it goes with the next event.
  markChanged(ctrl) {
    this.changed.add(ctrl.id);
  }

  // The server set an input's value: nothing of the user's is pending.
  forget(ctrl) {
    this.changed.delete(ctrl.id);
  }

  // Queues event `event` of control `id`. `guard`, when given, is asked
  // just before sending; false drops the event. Resolves once the answer
  // was applied (true) or the event was dropped or failed (false).
  send(id, event, params = {}, guard = null) {
    return new Promise((resolve) => {
      if (this.stopped) { resolve(false); return; }
      this.queue.push({ id, event, params, guard, resolve });
      this.pump();
    });
  }

  async pump() {
    if (this.running) return;
    this.running = true;
    this.busy.begin();
    try {
      while (this.queue.length && !this.stopped) {
        const item = this.queue.shift();
        if (item.guard && !item.guard()) { item.resolve(false); continue; }
        // An event of a control that no longer exists is dropped, except
        // the answer to a confirmation (its id may be a non-visual owner).
        if (item.event !== "confirm" && !this.ui.get(item.id)) { item.resolve(false); continue; }
        let ok = false;
        try {
          ok = await this.exchange(item);
        } catch (err) {
          console.error(err);
        }
        item.resolve(ok);
      }
    } finally {
      this.running = false;
      this.busy.end();
    }
  }

  collectValues() {
    const values = {};
    for (const id of this.changed) {
      const c = this.ui.get(id);
      if (c && typeof c.value === "function") values[id] = c.value();
    }
    const sent = Array.from(this.changed);
    this.changed.clear();
    return { values, sent };
  }

  async exchange(item) {
    const { values, sent } = this.collectValues();
    const body = JSON.stringify({
      seq: ++this.seq, id: item.id, event: item.event, params: item.params || {}, values,
    });
    const poll = this.startPolling();
    let answer = null;
    try {
      answer = await this.request("POST", "ui/event", body, { id: item.id, event: item.event });
    } catch (err) {
      // The values never reached the server: send them with the next event.
      for (const id of sent) if (this.ui.get(id)) this.changed.add(id);
      if (!(err instanceof RequestFailure)) throw err;
    } finally {
      await poll.stop();
      this.work.clear();
      // What the polls said was about this event's work.
      this.busySeenAt = -Infinity;
    }
    if (!answer) return false;
    this.applyOps(answer.ops);
    return true;
  }

  // Polls ui/sync while the current event waits; stop() waits for a poll
  // in flight so that its scripts run before the event's own answer.
  startPolling() {
    let active = true;
    let timer = 0;
    let inFlight = null;
    const tick = async () => {
      if (!active || this.stopped) return;
      inFlight = this.fetchSync().then(() => this.fetchProgress(() => active));
      await inFlight;
      inFlight = null;
      if (active) timer = setTimeout(tick, SYNC_DELAY_MS);
    };
    timer = setTimeout(tick, SYNC_DELAY_MS);
    return {
      stop: async () => {
        active = false;
        clearTimeout(timer);
        if (inFlight) await inFlight;
      },
    };
  }

  async fetchSync() {
    try {
      const res = await fetch(this.url("ui/sync"), {
        method: "GET", credentials: "same-origin", cache: "no-store",
      });
      if (!res.ok) return;
      const answer = await res.json();
      if (answer && Array.isArray(answer.ops) && answer.ops.length) this.applyOps(answer.ops);
    } catch (err) {
      // A failed poll is not an error of the event: its answer still comes
      // (or fails and is reported) on its own.
      console.warn("ui/sync:", err);
    }
  }

  // What the session is doing: {busy, work}. While `stillWaiting()`, the
  // work is shown; a busy session keeps the requests' time-out from running
  // out.
  async fetchProgress(stillWaiting) {
    try {
      const res = await fetch(this.url("ui/progress"), {
        method: "GET", credentials: "same-origin", cache: "no-store",
      });
      if (!res.ok) return;
      const answer = await res.json();
      if (!answer) return;
      if (answer.busy) this.busySeenAt = Date.now();
      if (stillWaiting() && !this.stopped) this.work.update(answer.work || null);
    } catch (err) {
      // Like a failed sync poll: the event's own answer decides.
      console.warn("ui/progress:", err);
    }
  }

  // The user's "Cancelar" of the long work shown.
  async cancelWork() {
    await fetch(this.url("ui/cancel"), { method: "POST", credentials: "same-origin", cache: "no-store" });
  }

  // Asks the server once whether it works for the session now (a time-out
  // that comes before the first progress poll).
  async askBusy() {
    try {
      const res = await fetch(this.url("ui/progress"), {
        method: "GET", credentials: "same-origin", cache: "no-store", signal: AbortSignal.timeout(5000),
      });
      if (!res.ok) return false;
      const answer = await res.json();
      if (answer && answer.busy) this.busySeenAt = Date.now();
      return !!(answer && answer.busy);
    } catch {
      return false;  // no answer: the time-out stands
    }
  }

  // True while the server said lately that it still works for the session.
  serverBusy() {
    return Date.now() - this.busySeenAt < BUSY_GRACE_MS;
  }

  // Rows start..start+count-1 of grid `id`: {total, version, rows}.
  fetchRows(id, start, count) {
    return this.request("POST", "ui/rows", JSON.stringify({ id, start, count }), { id, rows: true })
      .then((answer) => {
        if (answer && Array.isArray(answer.ops) && !Array.isArray(answer.rows)) {
          // The session ended or failed: the answer is a page, not rows.
          this.applyOps(answer.ops);
          return { total: 0, version: 0, rows: [] };
        }
        // Commands that came along with the rows (scripts released by a
        // running handler) still run.
        if (answer && Array.isArray(answer.ops) && answer.ops.length) this.applyOps(answer.ops);
        return answer;
      });
  }

  // One request with Ext.Ajax.timeout. On failure (network, HTTP error,
  // unreadable answer, time-out) the requestexception listeners run; unless
  // one returns false, "Error de comunicación" is shown. When a listener
  // cancels the report of a time-out, the request goes on waiting; so it
  // does, without asking them, while the server says it still works for the
  // session (a long load or report answers when it is done).
  request(method, path, body, options) {
    const { Ext, requestFailed } = this.ext;
    return new Promise((resolve, reject) => {
      const abort = new AbortController();
      let done = false;
      let timer = 0;
      const fail = (response) => {
        if (done) return;
        done = true;
        clearTimeout(timer);
        if (!this.stopped && requestFailed(response, options)) {
          this.ui.dialogs.message("Error de comunicación", "Error");
        }
        reject(new RequestFailure(response));
      };
      const arm = () => {
        const ms = Number(Ext.Ajax.timeout);
        if (!(ms > 0)) return;
        timer = setTimeout(async () => {
          if (done) return;
          // The server still working for the session (its polls said so, or
          // it says so now) is no failure: wait on.
          if (this.serverBusy() || await this.askBusy()) {
            if (!done) arm();
            return;
          }
          if (done) return;
          const response = { status: 0, statusText: "timeout", responseText: "", timedout: true };
          if (requestFailed(response, options)) {
            done = true;
            abort.abort();
            this.ui.dialogs.message("Error de comunicación", "Error");
            reject(new RequestFailure(response));
          } else {
            arm();
          }
        }, ms);
      };
      arm();
      const send = () => fetch(this.url(path), {
        method,
        body,
        headers: body ? { "Content-Type": "application/json; charset=utf-8" } : undefined,
        credentials: "same-origin",
        cache: "no-store",
        signal: abort.signal,
      }).then(async (res) => {
        const text = await res.text();
        if (done) return;
        const busy = res.status === 503 ? sessionBusyText(text) : "";
        if (busy) {
          this.busy.notice(busy);
          const seconds = Number(res.headers.get("Retry-After"));
          setTimeout(() => { if (!done && !this.stopped) send(); }, (seconds > 0 ? seconds : 1) * 1000);
          return;
        }
        if (!res.ok) {
          fail({ status: res.status, statusText: res.statusText || "HTTP " + res.status, responseText: text });
          return;
        }
        let json;
        try {
          json = JSON.parse(text);
        } catch {
          fail({ status: res.status, statusText: "invalid answer", responseText: text });
          return;
        }
        done = true;
        clearTimeout(timer);
        resolve(json);
      }, (err) => {
        if (done) return;
        fail({ status: 0, statusText: String(err && err.message || err), responseText: "" });
      });
      send();
    });
  }

  // Applies an answer's ops in order; a failing op is logged and skipped.
  applyOps(ops) {
    for (const op of ops || []) {
      if (this.stopped) return;
      try {
        this.applyOp(op);
      } catch (err) {
        console.error("op " + op.op + ":", err);
      }
    }
    this.ui.requestLayout();
  }

  applyOp(op) {
    const ui = this.ui;
    switch (op.op) {
      case "tree": ui.replaceTree(op.node); break;
      case "create": ui.create(op.parent, op.index, op.node); break;
      case "update": ui.update(op.id, op.props || {}); break;
      case "remove": ui.remove(op.id); break;
      case "script": runScript(op.code); break;
      case "message": ui.dialogs.message(op.html ?? "", op.title); break;
      case "confirm":
        ui.dialogs.confirm(op.html ?? "", op.title)
          .then((answer) => this.send(op.id, "confirm", { answer }));
        break;
      case "mask":
        if (op.id == null) ui.dialogs.maskPage(op.text);
        else ui.get(op.id)?.mask(op.text);
        break;
      case "unmask":
        if (op.id == null) ui.dialogs.unmaskPage();
        else ui.get(op.id)?.unmask();
        break;
      case "toast": ui.dialogs.toast(op.html ?? "", { align: "t" }); break;
      case "download": download(op.url, op.name); break;
      case "focus": ui.get(op.id)?.focus(); break;
      case "title": document.title = op.text ?? ""; break;
      case "page":
      case "invalid":
        this.replacePage(op.html ?? "");
        break;
      default:
        console.warn("op desconocida:", op.op);
    }
  }

  // Ends the client and shows a server page in place of the application.
  replacePage(html) {
    this.stopped = true;
    this.queue.length = 0;
    this.busy.end();
    this.ui.destroyAll();
    const doc = new DOMParser().parseFromString(html, "text/html");
    const t = doc.querySelector("title");
    if (t) document.title = t.textContent;
    document.documentElement.classList.remove("orva-root");
    document.body.replaceWith(document.adoptNode(doc.body));
  }
}

// The text of a "session busy" answer ({"busy": text}), or "".
function sessionBusyText(text) {
  try {
    const answer = JSON.parse(text);
    return answer && typeof answer.busy === "string" ? answer.busy : "";
  } catch {
    return "";
  }
}

// Runs a server script in the global scope (Ext and UI are globals).
export function runScript(code) {
  // eslint-disable-next-line no-new-func
  new Function(String(code ?? ""))();
}

function download(url, name) {
  const a = document.createElement("a");
  a.href = url;
  if (name) a.download = name;
  a.rel = "noopener";
  a.style.display = "none";
  document.body.appendChild(a);
  a.click();
  a.remove();
}
