// Page control: a strip of tab headers over the active tab's page. Clicking
// a header shows that tab at once and raises `change` {active}; the close
// mark of a `closable` tab raises `closetab` {tab} (the server removes it).
// From the keyboard: Tab reaches the active header only; the arrow keys,
// Home and End move along the strip and show the tab reached; Delete closes
// a closable tab. The close mark is for the pointer only (a header holds no
// second control, so a screen reader reads one tab).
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
      t.header.tabIndex = on ? 0 : -1;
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
    // A tab closed from the keyboard hands the focus to the tab shown next.
    const hadFocus = tab.header.contains(document.activeElement);
    tab.header.remove();
    this.showActive();
    const active = this.activeTab();
    if (hadFocus && active) active.header.focus();
  }

  // Moves along the strip from `tab` by `step` (or to an end) and shows the
  // tab reached, with the focus on its header.
  step(tab, how) {
    const tabs = this.children.filter((t) => t.props.visible !== false);
    if (tabs.length === 0) return;
    let i = tabs.indexOf(tab);
    if (how === "first") i = 0;
    else if (how === "last") i = tabs.length - 1;
    else i = (i + how + tabs.length) % tabs.length;
    const to = tabs[i];
    this.select(to);
    to.header.focus();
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
    this.headerText.id = "orva-tab-" + Math.random().toString(36).slice(2);
    this.header.setAttribute("aria-labelledby", this.headerText.id);
    this.closer = el("span", "orva-tabhead-close", this.header);
    this.closer.title = "Cerrar";
    this.closer.setAttribute("aria-hidden", "true");
    this.closer.hidden = true;
    this.header.addEventListener("click", (e) => {
      if (e.target === this.closer) return;
      if (this.parent) this.parent.select(this);
    });
    this.header.addEventListener("auxclick", (e) => {
      if (e.button === 1 && this.props.closable) this.closeTab();
    });
    this.header.addEventListener("keydown", (e) => {
      if (!this.parent) return;
      const moves = { ArrowRight: 1, ArrowLeft: -1, Home: "first", End: "last" };
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        this.parent.select(this);
      } else if (e.key in moves) {
        e.preventDefault();
        this.parent.step(this, moves[e.key]);
      } else if (e.key === "Delete" && this.props.closable) {
        e.preventDefault();
        this.closeTab();
      }
    });
    this.closer.addEventListener("click", () => this.closeTab());
    const page = el("div", "orva-tabpage");
    page.setAttribute("role", "tabpanel");
    page.setAttribute("aria-labelledby", this.headerText.id);
    return page;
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
