// Panels and frames: containers whose children are placed by `align` and
// absolute positions. A panel's `caption` is drawn centred behind its
// children, as on a desktop panel; `border` draws a thin frame.
import { Control, el } from "./base.js";

export class Frame extends Control {
  static container = true;
  static defaultWidth = 320;
  static defaultHeight = 240;
}

export class Panel extends Frame {
  static defaultWidth = 185;
  static defaultHeight = 41;

  render() {
    const root = el("div");
    this.captionEl = el("div", "orva-panel-caption", root);
    return root;
  }

  setProp(key, value, old) {
    switch (key) {
      case "caption":
        this.captionEl.textContent = value || "";
        break;
      case "border":
        this.el.classList.toggle("orva-bordered", !!value);
        this.ui.requestLayout();
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  fontTarget() {
    return this.captionEl;
  }

  insets() {
    const b = this.props.border ? 1 : 0;
    return { left: b, top: b, right: b, bottom: b };
  }
}
