// Modal message boxes, masks and toasts, drawn in one overlay layer above
// the page. Message texts may hold HTML (they come from the server's own
// screens); titles are plain text.

const BUTTON_TEXT = { ok: "Aceptar", yes: "Sí", no: "No", cancel: "Cancelar" };

function el(tag, cls, parent) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (parent) parent.appendChild(e);
  return e;
}

// One box: title bar (close mark when closable), optional icon, message,
// optional progress bar, and buttons. Reconfigurable while open, as the
// scripted box needs.
export class Box {
  constructor(layer) {
    this.layer = layer;
    this.root = el("div", "orva-msg-layer");
    this.backdrop = el("div", "orva-msg-backdrop", this.root);
    this.win = el("div", "orva-msg", this.root);
    this.win.setAttribute("role", "alertdialog");
    this.win.setAttribute("aria-modal", "true");
    const head = el("div", "orva-msg-head", this.win);
    this.titleEl = el("div", "orva-msg-title", head);
    // The box is named by its title and described by its message.
    const key = Math.random().toString(36).slice(2);
    this.titleEl.id = "orva-msg-title-" + key;
    this.win.setAttribute("aria-labelledby", this.titleEl.id);
    this.closeEl = el("button", "orva-window-close", head);
    this.closeEl.type = "button";
    this.closeEl.title = "Cerrar";
    this.closeEl.setAttribute("aria-label", "Cerrar");
    this.closeEl.addEventListener("click", () => this.finish(this.cancelId || "cancel"));
    const main = el("div", "orva-msg-main", this.win);
    this.iconEl = el("div", "orva-msg-icon", main);
    this.textEl = el("div", "orva-msg-text", main);
    this.textEl.id = "orva-msg-text-" + key;
    this.win.setAttribute("aria-describedby", this.textEl.id);
    this.win.tabIndex = -1;
    this.barEl = el("div", "orva-progress", this.win);
    this.barEl.setAttribute("role", "progressbar");
    this.barEl.setAttribute("aria-labelledby", this.titleEl.id);
    this.barFill = el("div", "orva-progress-fill", this.barEl);
    this.barText = el("div", "orva-progress-text", this.barEl);
    this.buttonsEl = el("div", "orva-msg-buttons", this.win);
    this.visible = false;
    this.onKey = (e) => this.key(e);
  }

  // cfg: {title, html, buttons:[{id,text,primary}], icon, closable, wait,
  //       progress, modal, onClose(id)}
  show(cfg) {
    this.cfg = cfg;
    this.titleEl.textContent = cfg.title ?? "";
    this.closeEl.hidden = cfg.closable === false;
    this.setHtml(cfg.html ?? "");
    this.iconEl.className = "orva-msg-icon" + (cfg.icon ? " " + cfg.icon : "");
    this.iconEl.hidden = !cfg.icon;
    this.backdrop.hidden = cfg.modal === false;
    this.root.classList.toggle("modeless", cfg.modal === false);
    this.setWait(!!cfg.wait, cfg.waitInterval);
    this.barEl.hidden = !cfg.wait && !cfg.progress;
    if (cfg.progress && !cfg.wait) this.setProgress(0, cfg.progressText || "");
    this.buttonsEl.replaceChildren();
    const buttons = cfg.buttons || [];
    this.buttonsEl.hidden = buttons.length === 0;
    this.cancelId = buttons.some((b) => b.id === "no") && !buttons.some((b) => b.id === "cancel")
      ? "no" : "cancel";
    let first = null;
    for (const b of buttons) {
      const btn = el("button", "orva-btn" + (b.primary ? " orva-btn-primary" : ""), this.buttonsEl);
      btn.type = "button";
      btn.textContent = b.text || BUTTON_TEXT[b.id] || b.id;
      btn.dataset.answer = b.id;
      btn.addEventListener("click", () => this.finish(b.id));
      if (!first || b.primary) first = btn;
    }
    if (!this.visible) {
      this.visible = true;
      this.layer.appendChild(this.root);
      document.addEventListener("keydown", this.onKey, true);
      this.restoreFocus = document.activeElement;
    } else {
      this.layer.appendChild(this.root); // to the front
    }
    if (first) first.focus({ preventScroll: true });
    else this.win.focus?.();
  }

  setHtml(html) {
    this.textEl.innerHTML = html;
  }

  setTitle(text) {
    this.titleEl.textContent = text ?? "";
  }

  setWait(on, interval) {
    this.barEl.classList.toggle("wait", on);
    if (on) {
      // A full sweep takes about 25 steps of the given interval.
      const ms = Math.max(200, Math.min(20000, (Number(interval) || 200) * 8));
      this.barFill.style.animationDuration = ms + "ms";
      this.barFill.style.width = "";
      this.barText.textContent = "";
      this.barEl.hidden = false;
      this.barEl.removeAttribute("aria-valuenow");
      this.barEl.removeAttribute("aria-valuetext");
    }
  }

  setProgress(value, text) {
    this.barEl.classList.remove("wait");
    this.barEl.hidden = false;
    const v = Math.max(0, Math.min(1, Number(value) || 0));
    this.barFill.style.width = (v * 100).toFixed(1) + "%";
    this.barText.textContent = text ?? "";
    this.barEl.setAttribute("aria-valuenow", String(Math.round(v * 100)));
    if (text) this.barEl.setAttribute("aria-valuetext", text); else this.barEl.removeAttribute("aria-valuetext");
  }

  key(e) {
    const boxes = this.layer.querySelectorAll(".orva-msg-layer");
    if (!this.visible || this.root !== boxes[boxes.length - 1]) return;
    if (e.key === "Escape" && this.cfg.closable !== false) {
      e.preventDefault();
      this.finish(this.cancelId);
    } else if (e.key === "Tab") {
      // Keep the focus inside the box.
      const f = Array.from(this.win.querySelectorAll("button:not([hidden]), a[href]"));
      if (f.length === 0) { e.preventDefault(); return; }
      const i = f.indexOf(document.activeElement);
      const next = e.shiftKey ? (i <= 0 ? f.length - 1 : i - 1) : (i + 1) % f.length;
      e.preventDefault();
      f[next].focus();
    }
  }

  finish(id) {
    const cfg = this.cfg;
    this.hide();
    if (cfg && cfg.onClose) cfg.onClose(id);
  }

  hide() {
    if (!this.visible) return;
    this.visible = false;
    this.setWait(false);
    this.root.remove();
    document.removeEventListener("keydown", this.onKey, true);
    const back = this.restoreFocus;
    this.restoreFocus = null;
    if (back && back.isConnected && typeof back.focus === "function") back.focus({ preventScroll: true });
  }
}

export class Dialogs {
  constructor() {
    this.layer = null;
    this.bodyMask = null;
  }

  // Overlay layer; made on first use (after a page replacement, again).
  top() {
    if (!this.layer || !this.layer.isConnected) {
      this.layer = el("div", "orva-overlays", document.body);
    }
    return this.layer;
  }

  // Modal box with OK; resolves when it is closed.
  message(html, title) {
    return new Promise((resolve) => {
      new Box(this.top()).show({
        title: title || document.title,
        html,
        buttons: [{ id: "ok", primary: true }],
        onClose: () => resolve(),
      });
    });
  }

  // Yes/No box; resolves "yes" or "no" (closing counts as "no").
  confirm(html, title) {
    return new Promise((resolve) => {
      new Box(this.top()).show({
        title: title || "Confirmación",
        html,
        icon: "question",
        buttons: [{ id: "yes", primary: true }, { id: "no" }],
        onClose: (id) => resolve(id === "yes" ? "yes" : "no"),
      });
    });
  }

  maskElement(target, text) {
    let m = target.querySelector(":scope > .orva-mask");
    if (!m) {
      m = el("div", "orva-mask", target);
      const card = el("div", "orva-mask-card", m);
      // Screen readers say the mask's text when it comes and when it changes.
      card.setAttribute("role", "status");
      card.setAttribute("aria-live", "polite");
      el("span", "orva-spinner", card);
      el("span", "orva-mask-text", card);
    }
    target.setAttribute("aria-busy", "true");
    const t = m.querySelector(".orva-mask-text");
    t.textContent = text || "";
    t.hidden = !text;
    return m;
  }

  unmaskElement(target) {
    const m = target.querySelector(":scope > .orva-mask");
    if (m) m.remove();
    target.removeAttribute("aria-busy");
  }

  // The whole-page mask (op `mask` with a null id and Ext.getBody()).
  maskPage(text) {
    const layer = this.top();
    if (!this.bodyMask || !this.bodyMask.isConnected) {
      this.bodyMask = el("div", "orva-page-mask");
      layer.insertBefore(this.bodyMask, layer.firstChild);
    }
    this.maskElement(this.bodyMask, text).classList.add("orva-mask-page");
  }

  unmaskPage() {
    if (this.bodyMask) this.bodyMask.remove();
    this.bodyMask = null;
  }

  isPageMasked() {
    return !!(this.bodyMask && this.bodyMask.isConnected);
  }

  // Short notice; align "t" (top, the default) or "b"/"br"/"tr".
  toast(html, opts = {}) {
    const layer = this.top();
    const align = String(opts.align || "t");
    const where = align.startsWith("b") ? "bottom" : "top";
    let stack = layer.querySelector(`.orva-toasts.${where}`);
    if (!stack) stack = el("div", "orva-toasts " + where, layer);
    const t = el("div", "orva-toast", stack);
    t.setAttribute("role", "status");
    t.innerHTML = html || "";
    const slide = Number(opts.slideInDuration) || 250;
    t.style.animationDuration = slide + "ms";
    const stay = Number(opts.autoCloseDelay) || 3500;
    setTimeout(() => {
      t.classList.add("leaving");
      setTimeout(() => t.remove(), 300);
    }, stay);
    return t;
  }
}
