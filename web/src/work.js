// What the page shows about the session's long work (a staged load, a
// report) while the event that runs it waits: the elapsed time and the
// stage the server reports (ui/progress, polled with ui/sync), and a
// "Cancelar" button that asks the server to stop it (ui/cancel). Inside the
// message box on screen when there is one (the load's "Procesando" box),
// otherwise in a card of its own above the busy shield.

// "hh:mm:ss" of a number of milliseconds.
export function elapsedText(ms) {
  const s = Math.max(0, Math.floor(Number(ms) / 1000) || 0);
  const two = (n) => String(n).padStart(2, "0");
  return `${two(Math.floor(s / 3600))}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
}

export class WorkView {
  // cancel(): asks the server to stop the work; resolves when it answered.
  // layer(): the overlay layer of message boxes (above the busy shield).
  constructor(cancel, layer) {
    this.cancel = cancel;
    this.layer = layer;
    this.el = null;
    this.card = null;
    this.cancelling = false;
  }

  build() {
    const el = document.createElement("div");
    el.className = "orva-work";
    el.setAttribute("role", "status");
    this.textEl = document.createElement("div");
    this.textEl.className = "orva-work-text";
    this.button = document.createElement("button");
    this.button.type = "button";
    this.button.className = "orva-btn orva-work-cancel";
    this.button.textContent = "Cancelar";
    this.button.addEventListener("click", () => {
      if (this.cancelling) return;
      this.cancelling = true;
      this.render();
      Promise.resolve(this.cancel()).catch((err) => console.warn("ui/cancel:", err));
    });
    el.append(this.textEl, this.button);
    this.el = el;
  }

  // Shows `work` ({title, stage, elapsed, cancellable, stopping}); null
  // removes the view.
  update(work) {
    if (!work) {
      this.clear();
      return;
    }
    if (!this.el) this.build();
    this.work = work;
    this.place();
    this.render();
  }

  render() {
    const w = this.work || {};
    const stopping = this.cancelling || w.stopping;
    const parts = ["Tiempo transcurrido: " + elapsedText(w.elapsed)];
    if (stopping) parts.push("Cancelando...");
    else if (w.stage) parts.push(w.stage);
    this.textEl.textContent = parts.join(" · ");
    this.button.hidden = !w.cancellable;
    this.button.disabled = !!stopping;
  }

  // Into the message box on top, else into a card of its own.
  place() {
    const boxes = document.querySelectorAll(".orva-overlays .orva-msg-layer .orva-msg");
    const box = boxes.length ? boxes[boxes.length - 1] : null;
    if (box) {
      if (this.card) { this.card.remove(); this.card = null; }
      const buttons = box.querySelector(":scope > .orva-msg-buttons");
      if (this.el.parentNode !== box) box.insertBefore(this.el, buttons);
      return;
    }
    const layer = this.layer();
    if (!this.card || !this.card.isConnected) {
      this.card = document.createElement("div");
      this.card.className = "orva-work-card";
      const head = document.createElement("div");
      head.className = "orva-work-title";
      const spin = document.createElement("span");
      spin.className = "orva-spinner";
      this.titleEl = document.createElement("span");
      head.append(spin, this.titleEl);
      this.card.append(head);
      layer.append(this.card);
    }
    this.titleEl.textContent = this.work.title || "Procesando...";
    if (this.el.parentNode !== this.card) this.card.append(this.el);
  }

  clear() {
    if (this.el) this.el.remove();
    if (this.card) this.card.remove();
    this.card = null;
    this.work = null;
    this.cancelling = false;
  }
}
