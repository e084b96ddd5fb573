// Labelled input: an optional field label (`fieldLabel`, `labelWidth` px,
// 100 by default) to the left of the input box, inside the control's width.
import { InputControl, el } from "./base.js";

export class FieldControl extends InputControl {
  static defaultWidth = 160;
  static defaultHeight = 24;

  render() {
    const root = el("div", "orva-field");
    this.labelEl = el("label", "orva-field-label", root);
    this.labelEl.hidden = true;
    this.box = el("div", "orva-field-box", root);
    this.buildInput(this.box);
    const input = this.focusTarget();
    if (input) {
      input.id = "orva-in-" + Math.random().toString(36).slice(2);
      this.labelEl.htmlFor = input.id;
    }
    return root;
  }

  buildInput() {}

  setProp(key, value, old) {
    switch (key) {
      case "fieldLabel":
        this.labelEl.textContent = value || "";
        this.labelEl.hidden = !value;
        this.setLabelWidth();
        break;
      case "labelWidth":
        this.setLabelWidth();
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  setLabelWidth() {
    this.labelEl.style.width = (this.props.labelWidth ?? 100) + "px";
  }

  fontTarget() {
    return this.labelEl;
  }
}
