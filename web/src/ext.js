// The script API that server scripts use: `Ext` (message box, page mask,
// toasts, request time-out and request-failure listeners) and `UI.cmp`.
// Only this subset exists; it is ours, shaped after the calls the screens
// make.
import { Box } from "./dialogs.js";

const OK = 1;
const YES = 2;
const NO = 4;
const CANCEL = 8;

function buttonsFrom(mask) {
  const list = [];
  if (mask & OK) list.push({ id: "ok", primary: true });
  if (mask & YES) list.push({ id: "yes", primary: true });
  if (mask & NO) list.push({ id: "no" });
  if (mask & CANCEL) list.push({ id: "cancel" });
  return list;
}

export function createExt(ui) {
  const dialogs = ui.dialogs;
  let box = null;
  const msgBox = () => (box && box.layer === dialogs.top() ? box : (box = new Box(dialogs.top())));

  const Msg = {
    OK, YES, NO, CANCEL,
    OKCANCEL: OK | CANCEL,
    YESNO: YES | NO,
    YESNOCANCEL: YES | NO | CANCEL,
    INFO: "info",
    WARNING: "warning",
    QUESTION: "question",
    ERROR: "error",

    // cfg: {title, message|msg, buttons, icon, closable, wait, waitConfig,
    //       progress, progressText, modal, fn, scope}
    show(cfg = {}) {
      const fn = cfg.fn;
      msgBox().show({
        title: cfg.title ?? "",
        html: cfg.message ?? cfg.msg ?? "",
        buttons: buttonsFrom(Number(cfg.buttons) || 0),
        icon: cfg.icon || cfg.iconCls || "",
        closable: cfg.closable !== false,
        wait: !!cfg.wait,
        waitInterval: cfg.waitConfig && cfg.waitConfig.interval,
        progress: !!cfg.progress,
        progressText: cfg.progressText,
        modal: cfg.modal !== false,
        onClose: (id) => {
          if (typeof fn === "function") fn.call(cfg.scope || window, id, "", cfg);
        },
      });
      return Msg;
    },
    hide() {
      if (box) box.hide();
      return Msg;
    },
    isVisible() {
      return !!(box && box.visible);
    },
    updateText(text) {
      if (box) box.setHtml(text ?? "");
      return Msg;
    },
    updateProgress(value, text, msg) {
      if (box) {
        box.setProgress(value, text);
        if (msg !== undefined) box.setHtml(msg);
      }
      return Msg;
    },
    alert(title, message, fn, scope) {
      return Msg.show({ title, message, buttons: OK, fn, scope });
    },
    confirm(title, message, fn, scope) {
      return Msg.show({ title, message, buttons: YES | NO, icon: "question", fn, scope });
    },
    wait(message, title, config) {
      return Msg.show({ title, message, closable: false, wait: true, waitConfig: config });
    },
  };

  const body = {
    mask(text) { dialogs.maskPage(text); return body; },
    unmask() { dialogs.unmaskPage(); return body; },
    isMasked() { return dialogs.isPageMasked(); },
    dom: document.body,
  };

  const listeners = { requestexception: [] };

  const Ajax = {
    timeout: 30000,
    on(name, fn, scope) {
      const list = listeners[String(name).toLowerCase()];
      if (list && typeof fn === "function") list.push({ fn, scope });
    },
    un(name, fn) {
      const list = listeners[String(name).toLowerCase()];
      if (!list) return;
      const i = list.findIndex((l) => l.fn === fn);
      if (i >= 0) list.splice(i, 1);
    },
  };

  function toast(cfg, title, align) {
    if (typeof cfg === "string") cfg = { html: cfg, title, align };
    cfg = cfg || {};
    const html = cfg.title ? `<b>${cfg.title}</b><br>${cfg.html ?? ""}` : (cfg.html ?? "");
    dialogs.toast(html, cfg);
  }

  const Ext = {
    Msg,
    MessageBox: Msg,
    Ajax,
    toast,
    getBody: () => body,
  };

  // Runs the request-failure listeners; true when the default error box is
  // still wanted (no listener returned false).
  function requestFailed(response, options) {
    let wanted = true;
    for (const l of listeners.requestexception.slice()) {
      try {
        if (l.fn.call(l.scope || window, Ajax, response, options) === false) wanted = false;
      } catch (err) {
        console.error("requestexception:", err);
      }
    }
    return wanted;
  }

  const UI = {
    // Script object of control `id`, or null when the control is gone.
    cmp(id) {
      const c = ui.get(id);
      return c ? c.scriptObject() : null;
    },
  };

  return { Ext, UI, requestFailed };
}
