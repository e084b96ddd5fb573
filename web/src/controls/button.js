// Push button with a caption and/or a glyph picture (beside the caption, or
// above it with `glyphAbove`). Event `click`.
// `pressed` shows it pushed in; buttons of one `toggleGroup` show the
// clicked one pressed at once (the server confirms with `pressed`).
// Scripts may call setDisabled(bool) and setPressed(bool) on it.
import { Control, el } from "./base.js";

export class Button extends Control {
  static defaultWidth = 100;
  static defaultHeight = 28;

  render() {
    const root = el("button", "orva-btn orva-btn-icononly");
    root.type = "button";
    this.glyph = el("img", "orva-btn-glyph", root);
    this.glyph.alt = "";
    this.glyph.hidden = true;
    this.captionEl = el("span", "orva-btn-caption", root);
    root.addEventListener("click", () => {
      if (root.disabled) return;
      if (this.props.toggleGroup) this.pressInGroup();
      this.fire("click");
    });
    return root;
  }

  focusTarget() {
    return this.el;
  }

  fontTarget() {
    return this.captionEl;
  }

  setEnabled(on) {
    this.el.disabled = !on;
    this.el.classList.toggle("orva-disabled", !on);
  }

  setPressed(on) {
    this.el.classList.toggle("orva-pressed", !!on);
    this.el.setAttribute("aria-pressed", on ? "true" : "false");
  }

  pressInGroup() {
    const group = this.props.toggleGroup;
    for (const c of this.parent ? this.parent.children : []) {
      if (c instanceof Button && c.props.toggleGroup === group) c.setPressed(c === this);
    }
  }

  setProp(key, value, old) {
    switch (key) {
      case "pressed":
        this.setPressed(!!value);
        break;
      case "caption":
        this.captionEl.textContent = value || "";
        this.el.classList.toggle("orva-btn-icononly", !value);
        break;
      case "glyphAbove":
        this.el.classList.toggle("orva-btn-glyph-above", !!value);
        break;
      case "glyph":
        this.glyph.hidden = !value;
        if (value) this.glyph.src = value; else this.glyph.removeAttribute("src");
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  scriptObject() {
    const o = super.scriptObject();
    o.setPressed = (b) => this.setPressed(b);
    return o;
  }
}
