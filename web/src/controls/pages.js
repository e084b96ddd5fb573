// Page control: a strip of tab headers over the active tab's page. Clicking
// a header shows that tab at once and raises `change` {active}; the close
// mark of a `closable` tab raises `closetab` {tab} (the server removes it).
import { Control, el } from "./base.js";

const STRIP_HEIGHT = 36;

export class Pages extends Control {
  static container = true;
  static defaultWidth = 400;
  static defaultHeight = 300;

  render() {
    const root = el("div", "orva-pages");
    this.strip = el("div", "orva-tabstrip", root);
    this.strip.setAttribute("role", "tablist");
    this.body = el("div", "orva-pages-body", root);
    return root;
  }

  insets() {
    return { left: 0, top: STRIP_HEIGHT, right: 0, bottom: 0 };
  }

  setProp(key, value, old) {
    if (key === "active") this.showActive();
    else super.setProp(key, value, old);
  }

  activeTab() {
    const tabs = this.children.filter((t) => t.props.visible !== false);
    return tabs.find((t) => t.id === this.props.active) || tabs[tabs.length - 1] || null;
  }

  showActive() {
    const active = this.activeTab();
    for (const t of this.children) {
      const on = t === active;
      t.header.classList.toggle("active", on);
      t.header.setAttribute("aria-selected", on ? "true" : "false");
      t.el.hidden = !on;
    }
    if (active) active.header.scrollIntoView({ block: "nearest", inline: "nearest" });
    this.ui.requestLayout();
  }

  arrange(w, h) {
    const active = this.activeTab();
    if (active) active.place(0, 0, w, h);
  }

  childAdded(tab) {
    const next = this.children[this.children.indexOf(tab) + 1];
    this.strip.insertBefore(tab.header, next ? next.header : null);
    this.showActive();
  }

  childRemoved(tab) {
    tab.header.remove();
    this.showActive();
  }

  select(tab) {
    if (this.props.active === tab.id) return;
    this.props.active = tab.id;
    this.showActive();
    this.fire("change", { active: tab.id });
  }
}

export class Tab extends Control {
  static container = true;

  render() {
    this.header = el("div", "orva-tabhead");
    this.header.setAttribute("role", "tab");
    this.header.tabIndex = 0;
    this.headerText = el("span", "orva-tabhead-text", this.header);
    this.closer = el("button", "orva-tabhead-close", this.header);
    this.closer.type = "button";
    this.closer.title = "Cerrar";
    this.closer.tabIndex = -1;
    this.closer.hidden = true;
    this.header.addEventListener("click", (e) => {
      if (e.target === this.closer) return;
      if (this.parent) this.parent.select(this);
    });
    this.header.addEventListener("auxclick", (e) => {
      if (e.button === 1 && this.props.closable) this.closeTab();
    });
    this.header.addEventListener("keydown", (e) => {
      if ((e.key === "Enter" || e.key === " ") && this.parent) this.parent.select(this);
    });
    this.closer.addEventListener("click", () => this.closeTab());
    return el("div", "orva-tabpage");
  }

  closeTab() {
    if (this.parent) this.parent.fire("closetab", { tab: this.id });
  }

  setProp(key, value, old) {
    switch (key) {
      case "caption":
        this.headerText.textContent = value || "";
        break;
      case "closable":
        this.closer.hidden = !value;
        break;
      case "visible":
        this.header.hidden = value === false;
        if (this.parent) this.parent.showActive();
        break;
      default:
        super.setProp(key, value, old);
    }
  }
}
