// Entry point of the browser client: reads the first answer embedded in the
// page (<script id="orva-boot" type="application/json">), sets up the
// script globals (Ext, UI) and applies it.
import "./css/orva.css";
import { Dialogs } from "./dialogs.js";
import { Ui } from "./ui.js";
import { createExt } from "./ext.js";
import { Client } from "./protocol.js";

// The module's URL prefix: this script is served from <base>ui/assets/.
function moduleBase() {
  const src = document.currentScript && document.currentScript.src;
  if (src) {
    const u = new URL(src, location.href);
    const i = u.pathname.lastIndexOf("/ui/assets/");
    if (i >= 0) return u.pathname.slice(0, i + 1);
  }
  return "/";
}

const base = moduleBase();

function start() {
  document.documentElement.classList.add("orva-root");
  const dialogs = new Dialogs();
  const ui = new Ui(dialogs);
  const ext = createExt(ui);
  const client = new Client(base, ui, ext);
  ui.client = client;
  window.Ext = ext.Ext;
  window.UI = ext.UI;
  // Older scripts (and the browser test suites) name the same object ORVA.
  window.ORVA = ext.UI;
  ui.mountStage();

  const boot = document.getElementById("orva-boot");
  let first = { ops: [] };
  if (boot) {
    try {
      first = JSON.parse(boot.textContent || "{}");
    } catch (err) {
      console.error("orva-boot:", err);
      dialogs.message("Error de comunicación", "Error");
    }
  }
  // The server's request time-out and page title may come with the page.
  if (typeof first.ajaxTimeout === "number") ext.Ext.Ajax.timeout = first.ajaxTimeout;
  if (typeof first.title === "string") document.title = first.title;
  client.applyOps(first.ops || []);
}

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
else start();
