// Embedded page from `url`.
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

  setProp(key, value, old) {
    if (key === "url") this.frame.src = value || "about:blank";
    else super.setProp(key, value, old);
  }
}
