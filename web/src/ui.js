// The control tree of the page: creates controls from server nodes, finds
// them by id, applies tree ops and runs the layout pass (batched into one
// animation frame). Top-level forms live on the stage, centred or filling it.
import { Layout } from "./layout.js";
import { Control } from "./controls/base.js";
import { Form } from "./controls/form.js";
import { Frame, Panel } from "./controls/panel.js";
import { Label } from "./controls/label.js";
import { Edit } from "./controls/edit.js";
import { Combo } from "./controls/combo.js";
import { DatePicker } from "./controls/date.js";
import { Check } from "./controls/check.js";
import { Spin } from "./controls/spin.js";
import { Button } from "./controls/button.js";
import { Image } from "./controls/image.js";
import { Toolbar, ToolButton } from "./controls/toolbar.js";
import { Pages, Tab } from "./controls/pages.js";
import { Grid } from "./controls/grid.js";
import { Timer } from "./controls/timer.js";
import { UrlFrame } from "./controls/urlframe.js";

const TYPES = {
  form: Form, frame: Frame, panel: Panel, label: Label, edit: Edit, combo: Combo,
  date: DatePicker, check: Check, spin: Spin, button: Button, image: Image,
  toolbar: Toolbar, toolbutton: ToolButton, pages: Pages, tab: Tab, grid: Grid,
  timer: Timer, urlframe: UrlFrame,
};

export class Ui {
  constructor(dialogs) {
    this.dialogs = dialogs;
    this.client = null;
    this.layout = new Layout();
    this.controls = new Map();
    this.roots = [];
    this.stage = null;
    this.frame = 0;
    window.addEventListener("resize", () => this.requestLayout());
    // The last control the keyboard was on: a control that is disabled while
    // the server works drops the focus to the page, and a window that opens
    // then still knows where to give it back.
    this.lastFocus = null;
    document.addEventListener("focusin", (e) => {
      if (this.stage && this.stage.contains(e.target)) this.lastFocus = e.target;
    });
  }

  mountStage() {
    if (!this.stage || !this.stage.isConnected) {
      this.stage = document.createElement("div");
      this.stage.className = "orva-stage";
      document.body.prepend(this.stage);
    }
    return this.stage;
  }

  get(id) {
    return id == null ? undefined : this.controls.get(id);
  }

  build(node) {
    const Type = TYPES[node.type] || Control;
    if (!TYPES[node.type]) console.warn("tipo de control desconocido:", node.type);
    const ctrl = new Type(node, this);
    this.controls.set(ctrl.id, ctrl);
    for (const child of node.children || []) ctrl.insertChild(this.build(child));
    return ctrl;
  }

  replaceTree(node) {
    this.destroyAll();
    this.addRoot(this.build(node));
  }

  addRoot(ctrl, index) {
    const stage = this.mountStage();
    const at = index === undefined || index < 0 || index > this.roots.length ? this.roots.length : index;
    this.roots.splice(at, 0, ctrl);
    const before = this.roots[at + 1];
    stage.insertBefore(ctrl.el, before ? (before.backdrop || before.el) : null);
    this.requestLayout();
    if (ctrl instanceof Form && ctrl.props.modal && this.roots.length > 1) this.focusInto(ctrl);
  }

  // A modal window takes the keyboard focus (what lies beneath turns inert)
  // and gives it back to where it was when it closes.
  focusInto(form) {
    const now = document.activeElement;
    form.returnFocus = now && now !== document.body ? now : this.lastFocus;
    requestAnimationFrame(() => {
      if (!form.el.isConnected || form.el.contains(document.activeElement)) return;
      const first = form.el.querySelector(
        "button:not([disabled]):not([tabindex='-1']):not([hidden]), input:not([disabled]), select:not([disabled]), [tabindex='0']");
      (first || form.el).focus({ preventScroll: true });
    });
  }

  create(parentId, index, node) {
    const ctrl = this.build(node);
    if (parentId == null) {
      this.addRoot(ctrl, index); // a window over the current form
    } else {
      const parent = this.get(parentId);
      if (!parent) { this.forgetTree(ctrl); ctrl.destroy(); return; }
      parent.insertChild(ctrl, index);
    }
    this.requestLayout();
  }

  update(id, props) {
    const c = this.get(id);
    if (c) c.update(props);
  }

  remove(id) {
    const c = this.get(id);
    if (!c) return;
    if (c.parent) c.parent.removeChild(c);
    else {
      this.roots = this.roots.filter((r) => r !== c);
      const hadFocus = c.el.contains(document.activeElement) || document.activeElement === document.body;
      c.el.remove();
      if (c.backdrop) c.backdrop.remove();
      const back = c.returnFocus;
      if (hadFocus && back && back.isConnected) {
        // The window beneath is inert until the next layout pass.
        this.layoutNow();
        back.focus({ preventScroll: true });
      }
    }
    this.forgetTree(c);
    c.destroy();
    this.requestLayout();
  }

  forgetTree(c) {
    this.controls.delete(c.id);
    this.client?.forget(c);
    for (const k of c.children) this.forgetTree(k);
  }

  destroyAll() {
    for (const r of this.roots) {
      r.destroy();
      r.el.remove();
      if (r.backdrop) r.backdrop.remove();
    }
    this.roots = [];
    this.controls.clear();
  }

  requestLayout() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.layoutNow();
    });
  }

  layoutNow() {
    if (!this.stage) return;
    const vw = this.stage.clientWidth;
    const vh = this.stage.clientHeight;
    // Everything beneath the top modal window is out of reach of the
    // pointer (the backdrop) and of the keyboard (inert).
    let top = -1;
    this.roots.forEach((r, i) => { if (i > 0 && r instanceof Form && r.props.modal) top = i; });
    this.roots.forEach((r, i) => { r.el.inert = i < top || r.props.enabled === false; });
    this.roots.forEach((r, i) => {
      if (r instanceof Form) {
        const modal = i > 0 && !!r.props.modal;
        if (modal && !r.backdrop) r.backdrop = document.createElement("div");
        if (r.backdrop) {
          r.backdrop.className = "orva-modal-backdrop";
          if (modal && r.backdrop.nextSibling !== r.el) this.stage.insertBefore(r.backdrop, r.el);
          if (!modal) r.backdrop.remove();
        }
        r.placeInViewport(vw, vh);
      } else {
        const pref = r.preferredSize();
        r.place(r.props.left ?? 0, r.props.top ?? 0, pref.width ?? vw, pref.height ?? vh);
      }
    });
  }
}
