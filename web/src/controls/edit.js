// Single-line text input. Events: `keypress` {key:13} when Enter is pressed
// (Enter is swallowed), `change` when the text changed and the input is left.
import { FieldControl } from "./field.js";
import { el } from "./base.js";

export class Edit extends FieldControl {
  buildInput(box) {
    this.input = el("input", "orva-input", box);
    this.input.type = "text";
    this.input.autocomplete = "off";
    this.input.spellcheck = false;
    this.committed = "";
    this.input.addEventListener("input", () => this.changed());
    this.input.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.isComposing) {
        e.preventDefault();
        this.fire("keypress", { key: 13 });
      }
    });
    this.input.addEventListener("blur", () => {
      if (this.input.value !== this.committed) {
        this.committed = this.input.value;
        this.fire("change", {});
      }
    });
  }

  focusTarget() {
    return this.input;
  }

  setProp(key, value, old) {
    switch (key) {
      case "text":
        this.input.value = value ?? "";
        this.committed = this.input.value;
        this.ui.client.forget(this);
        break;
      case "password":
        this.input.type = value ? "password" : "text";
        if (value) this.input.autocomplete = "new-password";
        break;
      case "readOnly":
        this.input.readOnly = !!value;
        this.el.classList.toggle("orva-readonly", !!value);
        break;
      case "emptyText":
        this.input.placeholder = value || "";
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  value() {
    return this.input.value;
  }
}
