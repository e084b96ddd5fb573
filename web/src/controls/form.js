// A form: a window with a title bar, centred in the page (or filling it
// with `maximized` or align "client"). `closable` adds a close control that
// raises `close`; `modal` darkens what lies behind it. Width and height are
// the outer size.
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
    this.closeBtn = el("button", "orva-window-close", this.header);
    this.closeBtn.type = "button";
    this.closeBtn.title = "Cerrar";
    this.closeBtn.setAttribute("aria-label", "Cerrar");
    this.closeBtn.hidden = true;
    this.closeBtn.addEventListener("click", () => this.fire("close"));
    this.body = el("div", "orva-window-body", root);
    return root;
  }

  setProp(key, value, old) {
    switch (key) {
      case "caption":
        this.titleEl.textContent = value || "";
        this.titleEl.title = value || "";
        break;
      case "closable":
        this.closeBtn.hidden = !value;
        break;
      case "modal":
      case "maximized":
        this.ui.requestLayout();
        break;
      default:
        super.setProp(key, value, old);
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
    return { left: b, top: TITLE_HEIGHT + b, right: b, bottom: b };
  }

  // Places the window in a viewport of vw x vh.
  placeInViewport(vw, vh) {
    const fill = this.fills();
    this.el.classList.toggle("orva-window-fill", fill);
    if (fill) {
      this.place(0, 0, vw, vh);
      return;
    }
    const pref = this.preferredSize();
    const w = Math.min(pref.width, vw);
    const h = Math.min(pref.height, vh);
    this.place(Math.max(0, Math.round((vw - w) / 2)), Math.max(0, Math.round((vh - h) / 2)), w, h);
  }
}
