// Date input shown as dd/mm/yyyy with a drop-down calendar; its value is
// "yyyy-mm-dd" or "" (no date). A typed text that is not a date is put
// back to the last good value. Event `change` when the date changed.
import { FieldControl } from "./field.js";
import { el } from "./base.js";
import { dmyToIso, isoToDmy, openCalendar } from "../calendar.js";

export class DatePicker extends FieldControl {
  static defaultWidth = 200;

  buildInput(box) {
    this.current = "";
    box.classList.add("orva-date-box");
    this.input = el("input", "orva-input orva-date", box);
    this.input.type = "text";
    this.input.placeholder = "dd/mm/aaaa";
    this.input.autocomplete = "off";
    this.trigger = el("button", "orva-date-trigger", box);
    this.trigger.type = "button";
    this.trigger.tabIndex = -1;
    this.trigger.title = "Abrir calendario";
    this.trigger.addEventListener("click", () => {
      if (this.input.readOnly || this.input.disabled) return;
      openCalendar(this.box, this.current, (iso) => this.set(iso));
    });
    this.input.addEventListener("input", () => this.changed());
    this.input.addEventListener("keydown", (e) => {
      if (e.key === "Enter") this.commitText();
      if (e.key === "ArrowDown" && e.altKey) this.trigger.click();
    });
    this.input.addEventListener("blur", () => this.commitText());
  }

  commitText() {
    const iso = dmyToIso(this.input.value);
    if (iso === null) this.input.value = isoToDmy(this.current);
    else this.set(iso);
  }

  // User-chosen value: shows it and, when different, reports it.
  set(iso) {
    this.input.value = isoToDmy(iso);
    if (iso === this.current) return;
    this.current = iso;
    this.changed();
    this.fire("change", {});
  }

  focusTarget() {
    return this.input;
  }

  inputs() {
    return [this.input, this.trigger];
  }

  setProp(key, value, old) {
    switch (key) {
      case "value":
        this.current = isoToDmy(value) ? value : "";
        this.input.value = isoToDmy(this.current);
        this.ui.client.forget(this);
        break;
      case "readOnly":
        this.input.readOnly = !!value;
        this.el.classList.toggle("orva-readonly", !!value);
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  value() {
    const iso = dmyToIso(this.input.value);
    return iso === null ? this.current : iso;
  }
}
