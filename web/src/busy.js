// What the page shows while the server works on one of the session's
// events, as a desktop program does: once an event has waited BUSY_DELAY_MS
// the cursor turns to "working", a small sign says "Procesando..." and a
// transparent shield over the page takes the clicks (and Enter / Space
// pressed outside a message box), which are dropped instead of being queued
// and replayed when the work ends. A dropped click makes the sign say so for
// a moment. Message boxes stay above the shield: their buttons still work.
// Screen readers hear the sign (a polite live region) and find the screens
// marked busy (aria-busy on the stage) until the work ends.

export const BUSY_DELAY_MS = 300;
const NUDGE_MS = 1800;

export class Busy {
  constructor() {
    this.depth = 0;
    this.timer = 0;
    this.nudgeTimer = 0;
    this.shown = false;
    this.note = "";
    this.shield = null;
    this.sign = null;
    this.onKey = (e) => {
      if (!this.shown) return;
      if (e.key !== "Enter" && e.key !== " ") return;
      // Keys meant for a message box or the calendar go through.
      if (e.target && e.target.closest && e.target.closest(".orva-overlays, .orva-calendar")) return;
      e.preventDefault();
      e.stopPropagation();
      this.nudge();
    };
  }

  // An event went to the server; shows the busy state if it is still
  // running after BUSY_DELAY_MS.
  begin() {
    if (this.depth++ > 0) return;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.show(), BUSY_DELAY_MS);
  }

  // The event's answer was applied.
  end() {
    if (this.depth === 0 || --this.depth > 0) return;
    clearTimeout(this.timer);
    this.note = "";
    this.hide();
  }

  show() {
    if (this.shown) return;
    this.shown = true;
    if (!this.shield) {
      this.shield = document.createElement("div");
      this.shield.className = "orva-busy-shield";
      const drop = (e) => {
        e.preventDefault();
        e.stopPropagation();
        if (e.type === "mousedown") this.nudge();
      };
      for (const t of ["mousedown", "mouseup", "click", "dblclick", "contextmenu"]) this.shield.addEventListener(t, drop);
      this.sign = document.createElement("div");
      this.sign.className = "orva-busy-sign";
      this.sign.setAttribute("role", "status");
      this.sign.setAttribute("aria-live", "polite");
      const spin = document.createElement("span");
      spin.className = "orva-spinner";
      this.signText = document.createElement("span");
      this.sign.append(spin, this.signText);
    }
    this.signText.textContent = this.note || "Procesando...";
    this.sign.classList.remove("nudge");
    document.body.append(this.shield, this.sign);
    document.documentElement.classList.add("orva-busy");
    document.querySelector(".orva-stage")?.setAttribute("aria-busy", "true");
    document.addEventListener("keydown", this.onKey, true);
  }

  hide() {
    if (!this.shown) return;
    this.shown = false;
    clearTimeout(this.nudgeTimer);
    this.shield.remove();
    this.sign.remove();
    document.documentElement.classList.remove("orva-busy");
    document.querySelector(".orva-stage")?.removeAttribute("aria-busy");
    document.removeEventListener("keydown", this.onKey, true);
  }

  // The server says why the event still waits (its session runs another
  // tab's work): the sign shows it until the busy state ends. An answer that
  // comes before the sign is up is kept for it.
  notice(text) {
    if (this.depth === 0) return;
    this.note = text;
    if (!this.shown) return;
    clearTimeout(this.nudgeTimer);
    this.sign.classList.remove("nudge");
    this.signText.textContent = text;
  }

  // A click or key arrived while busy: it is dropped; say so.
  nudge() {
    this.signText.textContent = "Espere: la operación anterior sigue en curso";
    this.sign.classList.remove("nudge");
    void this.sign.offsetWidth; // restart the highlight
    this.sign.classList.add("nudge");
    clearTimeout(this.nudgeTimer);
    this.nudgeTimer = setTimeout(() => {
      this.signText.textContent = this.note || "Procesando...";
      this.sign.classList.remove("nudge");
    }, NUDGE_MS);
  }
}
