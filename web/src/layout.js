// Docking layout of desktop forms. In a client area of w x h, children with
// `align` take, in this order, the top edge (full width, their height), the
// bottom edge, the left edge (remaining height, their width), the right
// edge, and finally "client" takes what is left; within each kind, children
// keep their order. Children without `align` sit at left/top with their
// width/height. Hidden children take no room.

const ORDER = ["top", "bottom", "left", "right", "client"];

export class Layout {
  dock(children, w, h) {
    let x = 0;
    let y = 0;
    const shown = children.filter((c) => c.props.visible !== false && !c.el.hidden);
    for (const side of ORDER) {
      for (const c of shown) {
        if (c.props.align !== side) continue;
        const pref = c.preferredSize();
        switch (side) {
          case "top": {
            const ch = Math.min(pref.height ?? 0, h);
            c.place(x, y, w, ch);
            y += ch; h -= ch;
            break;
          }
          case "bottom": {
            const ch = Math.min(pref.height ?? 0, h);
            c.place(x, y + h - ch, w, ch);
            h -= ch;
            break;
          }
          case "left": {
            const cw = Math.min(pref.width ?? 0, w);
            c.place(x, y, cw, h);
            x += cw; w -= cw;
            break;
          }
          case "right": {
            const cw = Math.min(pref.width ?? 0, w);
            c.place(x + w - cw, y, cw, h);
            w -= cw;
            break;
          }
          default:
            c.place(x, y, w, h);
        }
      }
    }
    for (const c of shown) {
      if (ORDER.includes(c.props.align)) continue;
      const pref = c.preferredSize();
      c.place(c.props.left ?? 0, c.props.top ?? 0, pref.width, pref.height);
    }
  }
}
