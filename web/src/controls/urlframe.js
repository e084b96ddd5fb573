// Embedded page from `url`, titled by `accessibleName`.
import { Control, el } from "./base.js";

export class UrlFrame extends Control {
  static defaultWidth = 320;
  static defaultHeight = 240;

  render() {
    const root = el("div", "orva-urlframe");
    this.frame = el("iframe", "", root);
    this.frame.setAttribute("referrerpolicy", "same-origin");
    return root;
  }

  // The frame's title names the embedded page for screen readers.
  setAccessibleName(name) {
    if (name) this.frame.title = name; else this.frame.removeAttribute("title");
  }

  setProp(key, value, old) {
    if (key === "url") this.frame.src = value || "about:blank";
    else super.setProp(key, value, old);
  }
}
