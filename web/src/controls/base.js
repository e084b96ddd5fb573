// Base class of every control the server describes. A control owns one root
// element (`el`), keeps the last properties the server sent (`props`) and
// patches the DOM only for properties whose value changed. Containers put
// their children into `body`; the layout pass (layout.js) positions them.

function same(a, b) {
  if (a === b) return true;
  if (a && b && typeof a === "object" && typeof b === "object") {
    return JSON.stringify(a) === JSON.stringify(b);
  }
  return false;
}

export function el(tag, cls, parent) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (parent) parent.appendChild(e);
  return e;
}

export class Control {
  // Size used when the server gives no width/height (undefined: natural size).
  static defaultWidth = undefined;
  static defaultHeight = undefined;
  // Containers lay their children out by `align` and absolute positions.
  static container = false;

  constructor(node, ui) {
    this.ui = ui;
    this.id = node.id;
    this.type = node.type;
    this.name = node.name || "";
    this.props = {};
    this.children = [];
    this.parent = null;
    this.el = this.render();
    this.el.classList.add("orva-ctl", "orva-" + node.type);
    this.el.dataset.id = node.id;
    if (this.name) this.el.dataset.name = this.name;
    this.body = this.body || this.el;
    this.placed = {};
    this.update(node.props || {});
  }

  // Builds and returns the root element; subclasses override.
  render() {
    return el("div");
  }

  // Applies the properties that changed; returns nothing.
  update(props) {
    for (const key of Object.keys(props)) {
      const value = props[key];
      if (key in this.props && same(this.props[key], value)) continue;
      const old = this.props[key];
      this.props[key] = value;
      this.setProp(key, value, old);
    }
  }

  setProp(key, value) {
    switch (key) {
      case "left": case "top": case "width": case "height": case "align":
        this.ui.requestLayout();
        break;
      case "visible":
        this.el.hidden = value === false;
        this.ui.requestLayout();
        break;
      case "enabled":
        this.setEnabled(value !== false);
        break;
      case "color":
        this.setColor(value);
        break;
      case "hint":
        if (value) this.el.title = value; else this.el.removeAttribute("title");
        break;
      case "font":
        this.setFont(value || {});
        break;
      case "accessibleName":
        this.setAccessibleName(value || "");
        break;
      case "tabStop": {
        const t = this.focusTarget();
        if (t) t.tabIndex = value === false ? -1 : 0;
        break;
      }
      case "cls": {
        const prev = this.extraCls || [];
        this.el.classList.remove(...prev);
        this.extraCls = String(value || "").split(/\s+/).filter(Boolean);
        this.el.classList.add(...this.extraCls);
        break;
      }
      default:
        break;
    }
  }

  // The name a screen reader says when the caption does not name the control
  // (server property `accessibleName`): on the element that takes the focus.
  setAccessibleName(name) {
    const t = this.focusTarget() || this.el;
    if (name) t.setAttribute("aria-label", name); else t.removeAttribute("aria-label");
  }

  get enabled() {
    return this.props.enabled !== false;
  }

  setEnabled(on) {
    this.el.classList.toggle("orva-disabled", !on);
    // Containers disable their whole subtree; inputs override this.
    this.el.inert = !on;
  }

  setColor(value) {
    this.el.style.backgroundColor = value || "";
  }

  fontTarget() {
    return this.el;
  }

  setFont(font) {
    const s = this.fontTarget().style;
    s.fontWeight = font.bold ? "600" : "";
    s.fontStyle = font.italic ? "italic" : "";
    s.fontSize = font.size ? font.size + "px" : "";
    s.color = font.color || "";
    s.fontFamily = font.name ? `"${font.name}", var(--orva-font)` : "";
  }

  // Element that takes the keyboard focus (null: not focusable).
  focusTarget() {
    return null;
  }

  focus() {
    const t = this.focusTarget();
    if (t && !t.disabled) t.focus();
  }

  // Width/height the layout uses when the server gives none.
  preferredSize() {
    const C = this.constructor;
    return {
      width: this.props.width ?? C.defaultWidth,
      height: this.props.height ?? C.defaultHeight,
    };
  }

  // Places the root element inside its parent's body (pixels; undefined
  // leaves the natural size), then lays out the children.
  place(x, y, w, h) {
    const p = this.placed;
    const s = this.el.style;
    if (p.x !== x) s.left = (p.x = x) + "px";
    if (p.y !== y) s.top = (p.y = y) + "px";
    if (p.w !== w) s.width = (p.w = w) === undefined ? "" : w + "px";
    if (p.h !== h) s.height = (p.h = h) === undefined ? "" : h + "px";
    if (this.constructor.container) {
      const ins = this.insets();
      const cw = w === undefined ? this.el.clientWidth : w - ins.left - ins.right;
      const ch = h === undefined ? this.el.clientHeight : h - ins.top - ins.bottom;
      this.arrange(Math.max(0, cw), Math.max(0, ch));
    }
    this.placedSize(w, h);
  }

  // Hook for controls that react to their size (grids).
  placedSize() {}

  // Space taken by chrome (title bars, borders, tab strips) around `body`.
  insets() {
    return { left: 0, top: 0, right: 0, bottom: 0 };
  }

  // Lays the children out in a client area of w x h; see layout.js.
  arrange(w, h) {
    this.ui.layout.dock(this.children, w, h);
  }

  insertChild(child, index) {
    child.parent = this;
    const at = index === undefined || index < 0 || index > this.children.length
      ? this.children.length : index;
    const before = this.children[at];
    this.children.splice(at, 0, child);
    this.body.insertBefore(child.el, before ? before.el : null);
    this.childAdded(child);
  }

  childAdded() {}

  removeChild(child) {
    const i = this.children.indexOf(child);
    if (i >= 0) this.children.splice(i, 1);
    child.el.remove();
    child.parent = null;
    this.childRemoved(child);
  }

  childRemoved() {}

  // Releases timers, observers and library objects; children first.
  destroy() {
    for (const c of this.children) c.destroy();
    this.dispose();
  }

  dispose() {}

  // Sends an event of this control to the server.
  fire(event, params = {}) {
    return this.ui.client.send(this.id, event, params);
  }

  // Object that scripts reach through UI.cmp(id).
  scriptObject() {
    if (!this.script) {
      const self = this;
      this.script = {
        id: this.id,
        name: this.name,
        el: this.el,
        setDisabled(b) { self.setEnabled(!b); },
        setVisible(b) { self.el.hidden = !b; self.ui.requestLayout(); },
        isVisible() { return !self.el.hidden; },
      };
    }
    return this.script;
  }

  // Masks this control with a message (null text: spinner only).
  mask(text) {
    this.ui.dialogs.maskElement(this.el, text);
  }

  unmask() {
    this.ui.dialogs.unmaskElement(this.el);
  }
}

// Inputs send their values with the next event; see Client.markChanged.
export class InputControl extends Control {
  changed() {
    this.ui.client.markChanged(this);
  }

  // The value sent in `values` (type-specific).
  value() {
    return null;
  }

  setEnabled(on) {
    this.el.classList.toggle("orva-disabled", !on);
    for (const e of this.inputs()) e.disabled = !on;
  }

  inputs() {
    const t = this.focusTarget();
    return t ? [t] : [];
  }
}
