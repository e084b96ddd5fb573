// Numeric input between `min` and `max`. Event `change` when the number
// changed and the input is left (or the arrows are used).
import { FieldControl } from "./field.js";
import { el } from "./base.js";

export class Spin extends FieldControl {
  static defaultWidth = 120;

  buildInput(box) {
    this.input = el("input", "orva-input orva-spin", box);
    this.input.type = "number";
    this.input.step = "1";
    this.input.addEventListener("input", () => this.changed());
    this.input.addEventListener("change", () => {
      this.clamp();
      this.fire("change", {});
    });
  }

  focusTarget() {
    return this.input;
  }

  clamp() {
    let n = Number(this.input.value);
    if (!Number.isFinite(n)) n = Number(this.props.value) || 0;
    if (this.props.min !== undefined && n < this.props.min) n = this.props.min;
    if (this.props.max !== undefined && n > this.props.max) n = this.props.max;
    if (String(n) !== this.input.value) this.input.value = String(n);
  }

  setProp(key, value, old) {
    switch (key) {
      case "value":
        this.input.value = value === undefined || value === null ? "" : String(value);
        this.ui.client.forget(this);
        break;
      case "min":
      case "max":
        if (value === undefined || value === null) this.input.removeAttribute(key);
        else this.input[key] = String(value);
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  value() {
    const n = Number(this.input.value);
    return Number.isFinite(n) ? n : 0;
  }
}
