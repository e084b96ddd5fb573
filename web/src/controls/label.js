// Static text (`caption`), one line, natural width unless one is given.
import { Control, el } from "./base.js";

export class Label extends Control {
  render() {
    return el("div");
  }

  setProp(key, value, old) {
    if (key === "caption") this.el.textContent = value ?? "";
    else super.setProp(key, value, old);
  }
}
