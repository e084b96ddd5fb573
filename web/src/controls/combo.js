// Drop-down list of `items`. The selection follows `itemIndex`, else `text`;
// a text that is not among the items leaves the list without a selection.
// Event `change` {text, itemIndex} when the user picks an item.
import { FieldControl } from "./field.js";
import { el } from "./base.js";

export class Combo extends FieldControl {
  buildInput(box) {
    this.select = el("select", "orva-input orva-select", box);
    this.select.addEventListener("change", () => {
      this.changed();
      this.fire("change", { text: this.value(), itemIndex: this.select.selectedIndex });
    });
  }

  focusTarget() {
    return this.select;
  }

  setProp(key, value, old) {
    switch (key) {
      case "items": {
        const frag = document.createDocumentFragment();
        for (const item of value || []) {
          const o = document.createElement("option");
          o.textContent = item;
          o.value = item;
          frag.appendChild(o);
        }
        this.select.replaceChildren(frag);
        this.showSelection();
        break;
      }
      case "text":
      case "itemIndex":
        this.showSelection();
        this.ui.client.forget(this);
        break;
      case "readOnly":
        this.readOnly = !!value;
        this.select.disabled = this.readOnly || !this.enabled;
        this.el.classList.toggle("orva-readonly", this.readOnly);
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  setEnabled(on) {
    super.setEnabled(on);
    this.select.disabled = !on || !!this.readOnly;
  }

  // Shows the selection the properties ask for.
  showSelection() {
    const items = this.props.items || [];
    let i = this.props.itemIndex;
    if (!(Number.isInteger(i) && i >= 0 && i < items.length)) {
      i = this.props.text !== undefined ? items.indexOf(this.props.text) : -1;
    }
    this.select.selectedIndex = i;
  }

  value() {
    const i = this.select.selectedIndex;
    return i >= 0 ? this.select.options[i].value : (this.props.text ?? "");
  }
}
