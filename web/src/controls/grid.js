// Read-only grid whose rows stay on the server. Rows are fetched by window
// through /ui/rows: page by page when `paging` (pageSize rows a page),
// otherwise progressively as the user scrolls. A change of `version` fetches
// again from the first row. Sorting and filtering are the server's: a header
// click raises `sort` {field, dir}; the header filters raise `filter`
// {values:{field:text}} with every filterable column's current text (dates
// as "yyyy-mm-dd"); the clear control raises `clearfilters` (it shows only
// when some column has a filter). `filtersCleared` from the server empties
// the boxes without raising anything (a new load). A column whose title or
// filter placeholder (the column's `emptyText`, shown while the box is empty)
// does not fit is widened until both read whole; titles also show on hover.
// `rangeFirst`/`rangeOf` say the rows are one page of a larger set: the
// footer then counts "1–1,000 de 52,475 registros".
// From the keyboard: a sortable title is a button (Enter sorts), each filter
// box is named "Filtrar <title>", the rows are one Tab stop (the arrow keys,
// Page Up/Down, Home and End move between them, Space selects, Left/Right
// scroll a wide grid), then the page buttons and "Limpiar filtros". The
// footer sits beside the table, not inside it, so that the table holds only
// its header and rows.
import {
  Tabulator, AjaxModule, PageModule, FormatModule, FilterModule, InteractionModule,
  ResizeColumnsModule, ResizeTableModule, SelectRowModule,
} from "tabulator-tables";
import "tabulator-tables/dist/css/tabulator_simple.min.css";
import { Control, el } from "./base.js";
import { dmyToIso, isoToDmy, openCalendar } from "../calendar.js";

Tabulator.registerModule([AjaxModule, PageModule, FormatModule, FilterModule,
  InteractionModule, ResizeColumnsModule, ResizeTableModule, SelectRowModule]);

const PROGRESSIVE_WINDOW = 200;
const FILTER_DELAY_MS = 600;
// Room a title keeps for the sort mark (" ▲" at 9 px) shown after it.
const SORT_MARK_PX = 12;

const LANG = {
  es: {
    data: { loading: "Cargando...", error: "Error de comunicación" },
    pagination: {
      page_size: "Filas por página", page_title: "Mostrar página",
      first: "«", first_title: "Primera página", last: "»", last_title: "Última página",
      prev: "‹", prev_title: "Página anterior", next: "›", next_title: "Página siguiente",
      all: "Todas",
      counter: { showing: "Mostrando", of: "de", rows: "filas", pages: "páginas" },
    },
    headerFilters: { default: "", columns: {} },
  },
};

const hasFilter = (c) => c.filter === "text" || c.filter === "date";

export class Grid extends Control {
  static defaultWidth = 400;
  static defaultHeight = 250;

  render() {
    const root = el("div", "orva-grid");
    this.host = el("div", "orva-grid-table", root);
    // Keeps the library's footer (paginator) under the table with its look.
    this.footBar = el("div", "tabulator orva-grid-footbar", root);
    this.footer = el("div", "orva-grid-footer");
    this.countEl = el("span", "orva-grid-count", this.footer);
    this.clearBtn = el("button", "orva-grid-clear", this.footer);
    this.clearBtn.type = "button";
    this.clearBtn.textContent = "Limpiar filtros";
    this.clearBtn.title = "Quitar todos los filtros";
    this.clearBtn.addEventListener("click", () => this.clearFilters());
    root.addEventListener("keydown", (e) => this.rowKey(e));
    this.table = null;
    this.loading = 0;
    this.filters = {};       // field -> current editor text ("yyyy-mm-dd" for dates)
    this.sentFilters = null; // what the server last received (null: nothing yet)
    this.editors = {};       // field -> {input, kind}
    this.sort = null;        // {field, dir}
    this.total = 0;
    this.filterTimer = 0;
    return root;
  }

  setProp(key, value, old) {
    switch (key) {
      case "columns":
        this.clearBtn.hidden = !(value || []).some(hasFilter);
        this.rebuildLater();
        break;
      case "paging":
      case "pageSize":
      case "sortable":
        this.rebuildLater();
        break;
      case "version":
        if (this.table && this.built && old !== undefined) this.reload();
        break;
      case "total":
        if (!this.table) this.showCount(value || 0);
        break;
      case "rangeFirst":
      case "rangeOf":
        this.showCount(this.table ? this.total : this.props.total || 0);
        break;
      case "filtersCleared":
        // A new load: the server dropped the filters and its rows come in
        // the statement's order. Empty the boxes and the sort mark, send
        // nothing.
        if (old !== undefined) {
          this.clearEditors();
          this.sort = null;
          this.markSort();
        }
        break;
      case "loadingText":
        if (this.table) this.rebuildLater();
        break;
      default:
        super.setProp(key, value, old);
    }
  }

  // Builds the table on the next layout pass (the element needs a size).
  rebuildLater() {
    this.dirty = true;
    this.ui.requestLayout();
  }

  placedSize(w, h) {
    if (this.dirty && w > 0 && h > 0 && this.el.isConnected) {
      this.dirty = false;
      this.build();
    }
  }

  columnsDef() {
    return (this.props.columns || []).map((c, i) => {
      const def = {
        title: c.title ?? c.field,
        field: "c" + i,
        headerHozAlign: "center",
        hozAlign: c.align || "left",
        formatter: "plaintext",
        resizable: true,
        headerClick: (e, column) => this.headerClick(e, column, c),
      };
      if (c.width) def.width = c.width;
      if (hasFilter(c)) {
        def.headerFilter = (cell, onRendered) => this.filterEditor(c.field, c.filter, onRendered, c.emptyText);
        def.headerFilterLiveFilter = false;
      }
      return def;
    });
  }

  build() {
    this.destroyTable();
    this.editors = {};
    const paging = !!this.props.paging;
    const size = paging ? Math.max(1, Number(this.props.pageSize) || 100) : PROGRESSIVE_WINDOW;
    this.pageSize = size;
    const options = {
      height: "100%",
      layout: "fitData",
      placeholder: "Sin registros",
      nestedFieldSeparator: false,
      columns: this.columnsDef(),
      selectableRows: 1,
      // Rows are reached by the arrow keys from the one row that Tab stops at.
      rowFormatter: (row) => { row.getElement().tabIndex = -1; },
      // A markup footer keeps the library's own footer (and its paginator);
      // our count and clear control go into the slot once it is built.
      footerElement: '<span class="orva-grid-footer-slot"></span>',
      locale: "es",
      langs: LANG,
      dataLoaderLoading: this.loadingNode(),
      dataLoaderError: "Error de comunicación",
      ajaxURL: "ui/rows",
      ajaxRequestFunc: (url, config, params) => this.fetchWindow(params),
      paginationSize: size,
    };
    if (paging) {
      options.pagination = true;
      options.paginationMode = "remote";
      options.paginationCounter = (pageSize, currentRow, currentPage, totalRows, totalPages) =>
        `Página ${totalRows ? currentPage : 0} de ${totalRows ? totalPages : 0}`;
    } else {
      options.progressiveLoad = "scroll";
      options.progressiveLoadScrollMargin = 400;
    }
    this.built = false;
    const table = new Tabulator(this.host, options);
    this.table = table;
    table.on("renderComplete", () => { if (this.table === table) this.keepRowStop(); });
    table.on("tableBuilt", () => {
      if (this.table !== table) return;
      this.built = true;
      const slot = this.host.querySelector(".orva-grid-footer-slot");
      if (slot) slot.replaceWith(this.footer);
      const foot = this.host.querySelector(":scope > .tabulator-footer");
      if (foot) this.footBar.replaceChildren(foot);
      this.footBar.hidden = !foot;
      // The scrolling box is no Tab stop of its own: the rows are.
      this.host.querySelector(".tabulator-tableholder")?.removeAttribute("tabindex");
      this.markSort();
      this.markTitles();
      this.fitHeaders();
    });
  }

  // Keeps one rendered row as the grid's Tab stop: the selected one, the
  // one that had it, or the first.
  keepRowStop() {
    const rows = Array.from(this.host.querySelectorAll(".tabulator-row"));
    if (rows.length === 0) return;
    if (rows.some((r) => r.tabIndex === 0)) return;
    const stop = rows.find((r) => r.classList.contains("tabulator-selected")) || rows[0];
    stop.tabIndex = 0;
  }

  focusRow(row) {
    if (!row) return;
    for (const r of this.host.querySelectorAll(".tabulator-row[tabindex='0']")) r.tabIndex = -1;
    row.tabIndex = 0;
    row.focus();
  }

  rowKey(e) {
    const row = e.target.closest(".tabulator-row");
    if (!row || !this.table) return;
    const holder = this.host.querySelector(".tabulator-tableholder");
    const rows = () => Array.from(this.host.querySelectorAll(".tabulator-row"));
    const at = rows().indexOf(row);
    const pageRows = Math.max(1, Math.floor((holder?.clientHeight || 260) / (row.offsetHeight || 26)) - 1);
    const go = (i) => {
      const list = rows();
      this.focusRow(list[Math.max(0, Math.min(list.length - 1, i))]);
    };
    switch (e.key) {
      case "ArrowDown": go(at + 1); break;
      case "ArrowUp": go(at - 1); break;
      case "PageDown": go(at + pageRows); break;
      case "PageUp": go(at - pageRows); break;
      case "Home": go(0); break;
      case "End": go(Infinity); break;
      case "ArrowLeft": if (holder) holder.scrollLeft -= 60; break;
      case "ArrowRight": if (holder) holder.scrollLeft += 60; break;
      case " ": {
        const r = this.table.getRows().find((x) => x.getElement() === row);
        if (r) { this.table.deselectRow(); r.select(); }
        break;
      }
      default: return;
    }
    e.preventDefault();
  }

  loadingNode() {
    const box = el("div", "orva-grid-loading");
    el("span", "orva-spinner", box);
    el("span", "", box).textContent = this.props.loadingText || "Cargando...";
    return box;
  }

  async fetchWindow(params) {
    const page = Number(params.page) || 1;
    const size = Number(params.size) || this.pageSize;
    this.loading++;
    try {
      const ans = await this.ui.client.fetchRows(this.id, (page - 1) * size, size);
      const fields = (this.props.columns || []).length;
      const data = (ans.rows || []).map((r) => {
        const o = {};
        for (let i = 0; i < fields; i++) o["c" + i] = r[i] ?? "";
        return o;
      });
      this.total = Number(ans.total) || 0;
      this.showCount(this.total);
      return { last_page: Math.max(1, Math.ceil(this.total / size)), last_row: this.total, data };
    } finally {
      this.loading--;
    }
  }

  showCount(n) {
    // With no rows the paginator has no page to offer.
    this.el.classList.toggle("orva-grid-empty", !n);
    const of = Number(this.props.rangeOf ?? -1);
    const num = (v) => v.toLocaleString("es-MX");
    if (of >= 0 && n > 0) {
      // One page of a larger set: its place in the set, never its own size
      // as if it were the total.
      const first = Number(this.props.rangeFirst) || 0;
      this.countEl.textContent = `${num(first + 1)}–${num(first + n)} de ${num(of)} registros`;
    } else {
      this.countEl.textContent = n === 1 ? "1 registro" : `${num(n)} registros`;
    }
  }

  reload() {
    if (this.props.paging) this.table.setPage(1);
    else this.table.setData();
  }

  sortableColumn(c) {
    return this.props.sortable !== false && !!c && c.sortable !== false;
  }

  headerClick(e, column, c) {
    if (e.target.closest(".tabulator-header-filter")) return;
    if (!this.sortableColumn(c)) return;
    const field = c.field;
    const dir = this.sort && this.sort.field === field && this.sort.dir === "asc" ? "desc" : "asc";
    this.sort = { field, dir };
    this.markSort();
    this.fire("sort", { field, dir });
  }

  // Titles cut by their column's width show whole on hover.
  markTitles() {
    const cols = this.props.columns || [];
    for (const col of this.table.getColumns()) {
      const c = cols[Number(col.getField().slice(1))];
      const t = col.getElement().querySelector(".tabulator-col-title");
      if (c && t) t.title = c.title ?? c.field;
    }
  }

  // Widens the columns whose title or filter placeholder does not fit, so
  // that every header reads whole: the screens' widths are a minimum. A
  // sortable title keeps room for its sort mark.
  fitHeaders() {
    const cols = this.props.columns || [];
    const canvas = this.measureCanvas || (this.measureCanvas = document.createElement("canvas"));
    const ctx = canvas.getContext("2d");
    for (const col of this.table.getColumns()) {
      const c = cols[Number(col.getField().slice(1))];
      const e = col.getElement();
      let missing = 0;
      const t = e.querySelector(".tabulator-col-title");
      if (t) {
        const mark = this.sortableColumn(c) && !e.matches(".orva-sorted-asc, .orva-sorted-desc") ? SORT_MARK_PX : 0;
        missing = Math.max(missing, t.scrollWidth + mark - t.clientWidth);
      }
      const input = e.querySelector(".orva-filter-input");
      if (input && input.placeholder) {
        const box = getComputedStyle(input);
        const ph = getComputedStyle(input, "::placeholder");
        ctx.font = `${ph.fontStyle} ${ph.fontWeight} ${ph.fontSize} ${ph.fontFamily || box.fontFamily}`;
        const room = input.clientWidth - parseFloat(box.paddingLeft) - parseFloat(box.paddingRight);
        missing = Math.max(missing, Math.ceil(ctx.measureText(input.placeholder).width) - room);
      }
      if (missing > 0) col.setWidth(col.getWidth() + missing + 2);
    }
  }

  // Sortable titles are buttons that Enter and Space press; the header says
  // the sort order (aria-sort).
  markSortKeys(col, c) {
    const t = col.getElement().querySelector(".tabulator-col-title");
    if (!t) return;
    if (this.sortableColumn(c)) {
      if (t.getAttribute("role") !== "button") {
        t.setAttribute("role", "button");
        t.tabIndex = 0;
        t.addEventListener("keydown", (e) => {
          if (e.key !== "Enter" && e.key !== " ") return;
          e.preventDefault();
          this.headerClick(e, col, c);
        });
      }
    } else {
      t.removeAttribute("role");
      t.removeAttribute("tabindex");
    }
  }

  markSort() {
    if (!this.table) return;
    const cols = this.props.columns || [];
    for (const col of this.table.getColumns()) {
      const i = Number(col.getField().slice(1));
      const on = this.sort && cols[i] && cols[i].field === this.sort.field;
      const e = col.getElement();
      e.classList.toggle("orva-sorted-asc", !!on && this.sort.dir === "asc");
      e.classList.toggle("orva-sorted-desc", !!on && this.sort.dir === "desc");
      e.classList.toggle("orva-sortable", this.sortableColumn(cols[i]));
      e.setAttribute("aria-sort", on ? (this.sort.dir === "asc" ? "ascending" : "descending") : "none");
      this.markSortKeys(col, cols[i]);
    }
  }

  filterEditor(field, kind, onRendered, emptyText) {
    const box = el("div", "orva-filter orva-filter-" + kind);
    const input = el("input", "orva-filter-input", box);
    input.type = "text";
    input.autocomplete = "off";
    input.spellcheck = false;
    const col = (this.props.columns || []).find((c) => c.field === field);
    input.setAttribute("aria-label", "Filtrar " + (col ? col.title ?? col.field : field));
    const clear = el("button", "orva-filter-clear", box);
    clear.type = "button";
    clear.title = "Quitar filtro";
    clear.tabIndex = -1;
    let cal = null;
    if (kind === "date") {
      // Narrow date columns: the calendar's "Borrar" and Escape clear the
      // date, so the box keeps its width for the text.
      input.placeholder = emptyText || "dd/mm/aaaa";
      input.title = (emptyText ? emptyText + " " : "") + "dd/mm/aaaa";
      input.value = isoToDmy(this.filters[field] || "");
      cal = el("button", "orva-filter-cal", box);
      cal.type = "button";
      cal.title = "Abrir calendario";
      cal.tabIndex = -1;
      cal.addEventListener("click", () => {
        openCalendar(box, this.filters[field] || "", (iso) => {
          input.value = isoToDmy(iso);
          sync();
          this.setFilter(field, iso, true);
        }, { clearable: true });
      });
      input.addEventListener("keydown", (e) => {
        if (e.key === "Enter") this.commitDate(field, input);
        if (e.key === "Escape" && input.value) {
          input.value = "";
          this.commitDate(field, input);
        }
      });
      input.addEventListener("blur", () => this.commitDate(field, input));
    } else {
      if (emptyText) {
        input.placeholder = emptyText;
        input.title = emptyText;
      }
      input.value = this.filters[field] || "";
      input.addEventListener("input", () => this.setFilter(field, input.value, false));
      input.addEventListener("keydown", (e) => {
        if (e.key === "Enter") this.setFilter(field, input.value, true);
        if (e.key === "Escape" && input.value) {
          input.value = "";
          this.setFilter(field, "", true);
        }
      });
      input.addEventListener("blur", () => this.setFilter(field, input.value, true));
    }
    clear.addEventListener("click", () => {
      input.value = "";
      this.setFilter(field, "", true);
    });
    const sync = () => box.classList.toggle("has-value", !!input.value);
    input.addEventListener("input", sync);
    box.addEventListener("mousedown", (e) => e.stopPropagation());
    box.addEventListener("keydown", (e) => e.stopPropagation());
    this.editors[field] = { input, kind, sync };
    onRendered(sync);
    return box;
  }

  commitDate(field, input) {
    const iso = dmyToIso(input.value);
    if (iso === null) {
      input.value = isoToDmy(this.filters[field] || "");
      return;
    }
    input.value = isoToDmy(iso);
    this.setFilter(field, iso, true);
  }

  // Records an editor's text; sends now or after a pause in typing.
  setFilter(field, text, now) {
    this.filters[field] = text;
    const ed = this.editors[field];
    if (ed) ed.sync();
    clearTimeout(this.filterTimer);
    if (now) this.sendFilters();
    else this.filterTimer = setTimeout(() => this.sendFilters(), FILTER_DELAY_MS);
  }

  currentFilters() {
    const values = {};
    for (const c of this.props.columns || []) {
      if (c.filter === "text" || c.filter === "date") values[c.field] = this.filters[c.field] || "";
    }
    return values;
  }

  sendFilters() {
    clearTimeout(this.filterTimer);
    const values = this.currentFilters();
    const key = JSON.stringify(values);
    const empty = Object.values(values).every((v) => !v);
    if (key === this.sentFilters || (this.sentFilters === null && empty)) return;
    this.sentFilters = key;
    this.fire("filter", { values });
  }

  clearEditors() {
    clearTimeout(this.filterTimer);
    this.filters = {};
    for (const ed of Object.values(this.editors)) {
      ed.input.value = "";
      ed.sync();
    }
    this.sentFilters = JSON.stringify(this.currentFilters());
  }

  clearFilters() {
    this.clearEditors();
    this.fire("clearfilters");
  }

  scriptObject() {
    const o = super.scriptObject();
    const self = this;
    o.getView = () => ({
      getNodes: () => Array.from(self.host.querySelectorAll(".tabulator-row")),
    });
    o.getStore = () => ({
      isLoading: () => self.loading > 0 || !!self.dirty,
      getCount: () => (self.table ? self.table.getDataCount() : 0),
      getTotalCount: () => self.total,
    });
    return o;
  }

  destroyTable() {
    if (this.table) {
      const t = this.table;
      this.table = null;
      this.footer.remove();
      this.footBar.replaceChildren();
      try { t.destroy(); } catch { /* a half-built table has nothing more to free */ }
    }
    // A new table always gets a new element: the library keeps state on it.
    const host = el("div", "orva-grid-table");
    this.host.replaceWith(host);
    this.host = host;
  }

  dispose() {
    clearTimeout(this.filterTimer);
    this.destroyTable();
  }
}
