// Bundles the browser client: src/main.js -> dist/orva.js and dist/orva.css
// (the grid library's stylesheet is imported by the grid module and lands in
// orva.css). Run from any folder: `node web/build.mjs` or `npm run build`.
import { build } from "esbuild";
import { fileURLToPath } from "node:url";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));

await build({
  entryPoints: [path.join(here, "src/main.js")],
  outfile: path.join(here, "dist/orva.js"),
  bundle: true,
  format: "iife",
  target: "es2020",
  minify: true,
  sourcemap: true,
  legalComments: "linked",
  logLevel: "warning",
  loader: { ".svg": "dataurl", ".png": "dataurl" },
});
console.log("web: dist/orva.js y dist/orva.css generados");
