// Picture from `url` (or a data URL). `stretch` fills the control; `center`
// keeps its proportions, shrinks it to fit and puts it in the middle;
// otherwise it is shown at its own size from the top-left corner and the
// control clips what lies beyond its box (a captcha keeps its glyphs' size).
// Event `click`.
import { Control, el } from "./base.js";

export class Image extends Control {
  static defaultWidth = 100;
  static defaultHeight = 100;

  render() {
    const root = el("div", "orva-image-box");
    this.img = el("img", "", root);
    this.img.alt = "";
    this.img.hidden = true;
    this.img.draggable = false;
    root.addEventListener("click", () => this.fire("click"));
    return root;
  }

  // A named picture says its name; an unnamed one is decoration (alt "").
  setAccessibleName(name) {
    this.img.alt = name;
  }

  setProp(key, value, old) {
    switch (key) {
      case "url":
        this.img.hidden = !value;
        if (value) this.img.src = value; else this.img.removeAttribute("src");
        break;
      case "stretch":
        this.el.classList.toggle("orva-stretch", !!value);
        break;
      case "center":
        this.el.classList.toggle("orva-center", !!value);
        break;
      default:
        super.setProp(key, value, old);
    }
  }
}
