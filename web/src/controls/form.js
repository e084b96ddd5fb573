// A form: a window with a title bar, centred in the page (or filling it
// with `maximized` or align "client"). `closable` adds a close control that
// raises `close`; `modal` darkens what lies behind it (ui.js); `titleBar`
// false leaves the bar out; `resizable` adds a grip at the bottom-right
// corner. Width and height are the outer size; `clientWidth` and
// `clientHeight`, when given, size the area inside the bar and border.
import { Control, el } from "./base.js";

const TITLE_HEIGHT = 34;

export class Form extends Control {
  static container = true;
  static defaultWidth = 640;
  static defaultHeight = 480;

  render() {
    const root = el("div", "orva-window");
    root.setAttribute("role", "dialog");
    this.header = el("div", "orva-window-header", root);
    this.titleEl = el("div", "orva-window-title", this.header);
    this.titleEl.id = "orva-title-" + Math.random().toString(36).slice(2);
    this.closeBtn = el("button", "orva-window-close", this.header);
    this.closeBtn.type = "button";
    this.closeBtn.title = "Cerrar";
    this.closeBtn.setAttribute("aria-label", "Cerrar");
    this.closeBtn.hidden = true;
    this.closeBtn.addEventListener("click", () => this.fire("close"));
    this.body = el("div", "orva-window-body", root);
    this.grip = el("div", "orva-window-grip", root);
    this.grip.hidden = true;
    this.grip.addEventListener("pointerdown", (e) => this.startResize(e));
    // Escape closes a modal window that has a close control, as the control
    // does (never the main window, whose close control signs out).
    root.addEventListener("keydown", (e) => {
      if (e.key !== "Escape" || !this.props.modal || !this.props.closable) return;
      if (e.target.closest(".orva-calendar, .orva-filter")) return;
      e.preventDefault();
      this.fire("close");
    });
    root.tabIndex = -1;
    return root;
  }

  // Dragging the grip resizes the window (kept centred, so the size grows
  // by twice the pointer's travel and the grip stays under the pointer).
  startResize(e) {
    e.preventDefault();
    const x0 = e.clientX;
    const y0 = e.clientY;
    const w0 = this.placed.w ?? this.el.offsetWidth;
    const h0 = this.placed.h ?? this.el.offsetHeight;
    const move = (m) => {
      this.userSize = {
        width: Math.max(240, Math.round(w0 + 2 * (m.clientX - x0))),
        height: Math.max(120, Math.round(h0 + 2 * (m.clientY - y0))),
      };
      this.ui.requestLayout();
    };
    // Captured, so that an embedded page under the pointer does not take the moves.
    this.grip.setPointerCapture?.(e.pointerId);
    const up = () => {
      this.grip.removeEventListener("pointermove", move);
      this.grip.removeEventListener("pointerup", up);
      this.grip.removeEventListener("pointercancel", up);
    };
    this.grip.addEventListener("pointermove", move);
    this.grip.addEventListener("pointerup", up);
    this.grip.addEventListener("pointercancel", up);
  }

  setProp(key, value, old) {
    switch (key) {
      case "caption":
        this.titleEl.textContent = value || "";
        this.titleEl.title = value || "";
        this.nameDialog();
        break;
      case "closable":
        this.closeBtn.hidden = !value;
        break;
      case "titleBar":
        this.header.hidden = value === false;
        this.ui.requestLayout();
        break;
      case "resizable":
        this.grip.hidden = !value;
        break;
      case "modal":
        if (value) this.el.setAttribute("aria-modal", "true");
        else this.el.removeAttribute("aria-modal");
        this.ui.requestLayout();
        break;
      case "clientWidth":
      case "clientHeight":
      case "maximized":
        this.ui.requestLayout();
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  // The window is named by its title, or by `accessibleName` when it has none
  // (a window without a title bar).
  setAccessibleName() {
    this.nameDialog();
  }

  nameDialog() {
    const name = this.props.accessibleName;
    if (name) {
      this.el.setAttribute("aria-label", name);
      this.el.removeAttribute("aria-labelledby");
    } else {
      this.el.removeAttribute("aria-label");
      if (this.props.caption) this.el.setAttribute("aria-labelledby", this.titleEl.id);
      else this.el.removeAttribute("aria-labelledby");
    }
  }

  setColor(value) {
    this.body.style.backgroundColor = value || "";
  }

  fontTarget() {
    return this.body;
  }

  fills() {
    return this.props.align === "client" || !!this.props.maximized;
  }

  insets() {
    const b = this.fills() ? 0 : 1;
    const bar = this.props.titleBar === false ? 0 : TITLE_HEIGHT;
    return { left: b, top: bar + b, right: b, bottom: b };
  }

  preferredSize() {
    const size = super.preferredSize();
    const ins = this.insets();
    if (this.props.clientWidth != null) size.width = this.props.clientWidth + ins.left + ins.right;
    if (this.props.clientHeight != null) size.height = this.props.clientHeight + ins.top + ins.bottom;
    return size;
  }

  // Places the window in a viewport of vw x vh.
  placeInViewport(vw, vh) {
    const fill = this.fills();
    this.el.classList.toggle("orva-window-fill", fill);
    if (fill) {
      this.place(0, 0, vw, vh);
      return;
    }
    const pref = this.userSize || this.preferredSize();
    const w = Math.min(pref.width, vw);
    const h = Math.min(pref.height, vh);
    this.place(Math.max(0, Math.round((vw - w) / 2)), Math.max(0, Math.round((vh - h) / 2)), w, h);
  }
}
