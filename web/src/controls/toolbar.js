// Tool bar: a row of tool buttons, each with a picture from the bar's
// `images` list (40 x 40) and its caption under it. Buttons are at least
// `buttonWidth` x `buttonHeight` and widen to their captions. A tool button
// with `separator` is a thin divider. Event `click` of a tool button.
import { Control, el } from "./base.js";

export class Toolbar extends Control {
  static container = true;
  static defaultHeight = 91;

  render() {
    return el("div", "orva-toolbar");
  }

  setProp(key, value, old) {
    switch (key) {
      case "images":
        for (const c of this.children) if (c.refreshImage) c.refreshImage();
        break;
      case "buttonWidth":
      case "buttonHeight":
        for (const c of this.children) if (c.refreshSize) c.refreshSize();
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  // Tool buttons flow from left to right; no docking inside a tool bar.
  arrange() {}

  childAdded(child) {
    if (child.refreshImage) {
      child.refreshImage();
      child.refreshSize();
    }
  }
}

export class ToolButton extends Control {
  render() {
    const root = el("button", "orva-toolbutton");
    root.type = "button";
    this.img = el("img", "orva-toolbutton-img", root);
    this.img.alt = "";
    this.img.draggable = false;
    this.captionEl = el("span", "orva-toolbutton-caption", root);
    root.addEventListener("click", () => {
      if (!root.disabled && !this.props.separator) this.fire("click");
    });
    return root;
  }

  // Not positioned by the layout: the bar's flex row places it.
  place() {}

  focusTarget() {
    return this.el;
  }

  setEnabled(on) {
    this.el.disabled = !on || !!this.props.separator;
    this.el.classList.toggle("orva-disabled", !on);
  }

  setProp(key, value, old) {
    switch (key) {
      case "caption":
        this.captionEl.textContent = value || "";
        break;
      case "imageIndex":
        this.refreshImage();
        break;
      case "separator":
        // A divider is drawn, not announced and never reached by Tab.
        this.el.classList.toggle("orva-toolsep", !!value);
        this.el.tabIndex = value ? -1 : 0;
        this.el.disabled = !!value || !this.enabled;
        if (value) this.el.setAttribute("aria-hidden", "true"); else this.el.removeAttribute("aria-hidden");
        this.refreshSize();
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  refreshImage() {
    const images = (this.parent && this.parent.props.images) || [];
    const url = images[this.props.imageIndex];
    this.img.hidden = !url;
    if (url) this.img.src = url; else this.img.removeAttribute("src");
  }

  refreshSize() {
    const bar = this.parent ? this.parent.props : {};
    const s = this.el.style;
    if (this.props.separator) {
      s.minWidth = "";
      s.width = (this.props.width || 8) + "px";
      s.height = "";
    } else {
      s.width = "";
      s.minWidth = (bar.buttonWidth || 72) + "px";
      s.height = (bar.buttonHeight || 64) + "px";
    }
  }

  scriptObject() {
    const o = super.scriptObject();
    o.setPressed = (b) => this.el.classList.toggle("orva-pressed", !!b);
    return o;
  }
}
