// Date helpers (the wire form is "yyyy-mm-dd", the shown form dd/mm/yyyy)
// and the month calendar that drops down under a date input.

const MONTHS = ["Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio",
  "Agosto", "Septiembre", "Octubre", "Noviembre", "Diciembre"];
const DAYS = ["Lu", "Ma", "Mi", "Ju", "Vi", "Sá", "Do"];

const pad = (n, w = 2) => String(n).padStart(w, "0");

function valid(y, m, d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  return d <= new Date(Date.UTC(y, m, 0)).getUTCDate();
}

// "yyyy-mm-dd" -> "dd/mm/yyyy"; anything else -> "".
export function isoToDmy(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso || "");
  return m ? `${m[3]}/${m[2]}/${m[1]}` : "";
}

// "d/m/yyyy" (also with "-" or "."; two-digit years are 20yy) -> "yyyy-mm-dd";
// "" for an empty text; null when the text is not a real date.
export function dmyToIso(text) {
  const t = (text || "").trim();
  if (!t) return "";
  const m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{2}|\d{4})$/.exec(t);
  if (!m) return null;
  let y = Number(m[3]);
  if (m[3].length === 2) y += 2000;
  const mo = Number(m[2]);
  const d = Number(m[1]);
  return valid(y, mo, d) ? `${pad(y, 4)}-${pad(mo)}-${pad(d)}` : null;
}

export function todayIso() {
  const n = new Date();
  return `${pad(n.getFullYear(), 4)}-${pad(n.getMonth() + 1)}-${pad(n.getDate())}`;
}

let open = null;

export function closeCalendar() {
  if (open) open.close();
}

// Shows a calendar under `anchor` starting at `iso` (or today); calls
// onPick("yyyy-mm-dd") when a day is chosen, or onPick("") from "Borrar"
// when `clearable`. «/» step a year, ‹/› a month. One calendar at a time.
export function openCalendar(anchor, iso, onPick, { clearable = false } = {}) {
  closeCalendar();
  const start = /^\d{4}-\d{2}-\d{2}$/.test(iso || "") ? iso : todayIso();
  let year = Number(start.slice(0, 4));
  let month = Number(start.slice(5, 7)) - 1;

  const pop = document.createElement("div");
  pop.className = "orva-calendar";
  pop.tabIndex = -1;

  const head = document.createElement("div");
  head.className = "orva-cal-head";
  const prevYear = button("«", "Año anterior");
  const prev = button("‹", "Mes anterior");
  const next = button("›", "Mes siguiente");
  const nextYear = button("»", "Año siguiente");
  const title = document.createElement("span");
  title.className = "orva-cal-title";
  head.append(prevYear, prev, title, next, nextYear);
  const grid = document.createElement("div");
  grid.className = "orva-cal-grid";
  const foot = document.createElement("div");
  foot.className = "orva-cal-foot";
  const today = button("Hoy", "Fecha de hoy");
  foot.append(today);
  if (clearable) {
    const clear = button("Borrar", "Quitar la fecha");
    clear.addEventListener("click", () => pick(""));
    foot.append(clear);
  }
  pop.append(head, grid, foot);

  function button(text, hint) {
    const b = document.createElement("button");
    b.type = "button";
    b.textContent = text;
    b.title = hint;
    return b;
  }

  function draw() {
    title.textContent = `${MONTHS[month]} ${year}`;
    const cells = [];
    for (const d of DAYS) {
      const h = document.createElement("span");
      h.className = "orva-cal-dow";
      h.textContent = d;
      cells.push(h);
    }
    const first = new Date(year, month, 1);
    const lead = (first.getDay() + 6) % 7;
    const days = new Date(year, month + 1, 0).getDate();
    for (let i = 0; i < lead; i++) cells.push(document.createElement("span"));
    const now = todayIso();
    for (let d = 1; d <= days; d++) {
      const b = button(String(d), "");
      const value = `${pad(year, 4)}-${pad(month + 1)}-${pad(d)}`;
      b.dataset.date = value;
      b.className = "orva-cal-day" + (value === iso ? " sel" : "") + (value === now ? " today" : "");
      cells.push(b);
    }
    grid.replaceChildren(...cells);
  }

  const shift = (delta) => {
    const index = year * 12 + month + delta;
    if (index < 12 || index > 9999 * 12 + 11) return;
    year = Math.floor(index / 12);
    month = index % 12;
    draw();
  };
  prev.addEventListener("click", () => shift(-1));
  next.addEventListener("click", () => shift(1));
  prevYear.addEventListener("click", () => shift(-12));
  nextYear.addEventListener("click", () => shift(12));
  today.addEventListener("click", () => pick(todayIso()));
  grid.addEventListener("click", (e) => {
    const d = e.target.closest(".orva-cal-day");
    if (d) pick(d.dataset.date);
  });

  function pick(value) {
    close();
    onPick(value);
  }

  const outside = (e) => {
    if (!pop.contains(e.target) && !anchor.contains(e.target)) close();
  };
  const keys = (e) => {
    if (e.key === "Escape") close();
  };
  function close() {
    pop.remove();
    document.removeEventListener("mousedown", outside, true);
    document.removeEventListener("keydown", keys, true);
    if (open && open.pop === pop) open = null;
  }

  draw();
  document.body.appendChild(pop);
  const r = anchor.getBoundingClientRect();
  const h = pop.offsetHeight;
  const w = pop.offsetWidth;
  const top = r.bottom + 2 + h > window.innerHeight ? Math.max(0, r.top - h - 2) : r.bottom + 2;
  pop.style.top = top + "px";
  pop.style.left = Math.max(0, Math.min(r.left, window.innerWidth - w - 2)) + "px";
  document.addEventListener("mousedown", outside, true);
  document.addEventListener("keydown", keys, true);
  open = { pop, close };
  return open;
}
