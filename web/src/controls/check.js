// Check box with its caption. Event `change` when the user toggles it.
import { InputControl, el } from "./base.js";

export class Check extends InputControl {
  static defaultWidth = undefined;
  static defaultHeight = 22;

  render() {
    const root = el("label", "orva-check");
    this.input = el("input", "", root);
    this.input.type = "checkbox";
    this.caption = el("span", "orva-check-caption", root);
    this.input.addEventListener("change", () => {
      this.changed();
      this.fire("change", {});
    });
    return root;
  }

  focusTarget() {
    return this.input;
  }

  fontTarget() {
    return this.caption;
  }

  setProp(key, value, old) {
    switch (key) {
      case "caption":
        this.caption.textContent = value || "";
        break;
      case "checked":
        this.input.checked = !!value;
        this.ui.client.forget(this);
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  value() {
    return this.input.checked;
  }
}
