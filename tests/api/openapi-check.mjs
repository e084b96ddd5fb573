// Checks the API description against itself and against real answers.
//
//   node tests/api/openapi-check.mjs docs/openapi.yaml ANSWERS.json
//
// ANSWERS.json is a list of {method, path, status, headers, body} taken from a
// running demo installation. The description must be a valid OpenAPI 3.1
// document; every answer must match the response that the description gives
// for its operation and status (members not described are refused); every
// described status of every operation, and every described member, must
// appear in some answer. Prints what fails and exits 1; prints a summary and
// exits 0 otherwise.
import path from "node:path";
import fs from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../web/package.json"));
const SwaggerParser = require("@apidevtools/swagger-parser");
const Ajv2020 = require("ajv/dist/2020.js").default;

const [specFile, answersFile] = process.argv.slice(2);
if (!specFile || !answersFile) {
  console.error("uso: openapi-check.mjs OPENAPI.yaml RESPUESTAS.json");
  process.exit(2);
}

const failures = [];
const api = await SwaggerParser.validate(specFile).catch((e) => {
  console.error(`descripción inválida: ${e.message}`);
  process.exit(1);
});
const answers = JSON.parse(fs.readFileSync(answersFile, "utf8"));

// Path templates as regular expressions; concrete paths win over templated
// ones, as OpenAPI matching says.
const routes = Object.entries(api.paths)
  .map(([template, item]) => ({
    template,
    item,
    templated: template.includes("{"),
    re: new RegExp("^" + template.replace(/\{[^}]+\}/g, "[^/]+") + "$", "i"),
  }))
  .sort((a, b) => a.templated - b.templated);

const ajv = new Ajv2020({ strict: false, allErrors: true });
const validators = new Map();
function validatorFor(schema) {
  if (!validators.has(schema)) validators.set(schema, ajv.compile(schema));
  return validators.get(schema);
}

// Every described (operation, status) and every described member name.
const seenStatus = new Set();
const allStatus = new Set();
for (const r of routes)
  for (const [method, op] of Object.entries(r.item))
    if (op && op.responses) for (const status of Object.keys(op.responses)) allStatus.add(`${method} ${r.template} ${status}`);

const describedMembers = new Set();
const seenMembers = new Set();
function collectMembers(schema, seen = new Set()) {
  if (!schema || typeof schema !== "object" || seen.has(schema)) return;
  seen.add(schema);
  if (schema.properties) for (const name of Object.keys(schema.properties)) describedMembers.add(name);
  for (const value of Object.values(schema)) collectMembers(value, seen);
}
function noteMembers(value) {
  if (Array.isArray(value)) value.forEach(noteMembers);
  else if (value && typeof value === "object")
    for (const [k, v] of Object.entries(value)) {
      seenMembers.add(k);
      noteMembers(v);
    }
}

for (const a of answers) {
  const label = `${a.method} ${a.path} → ${a.status}`;
  const route = routes.find((r) => r.re.test(a.path.split("?")[0]));
  const method = a.method.toLowerCase();
  const op = route && route.item[method];
  if (!op) {
    failures.push(`${label}: ninguna operación descrita`);
    continue;
  }
  const response = op.responses[String(a.status)];
  if (!response) {
    failures.push(`${label}: estado no descrito para ${method} ${route.template}`);
    continue;
  }
  seenStatus.add(`${method} ${route.template} ${a.status}`);
  for (const [name, header] of Object.entries(response.headers || {})) {
    const value = a.headers[name.toLowerCase()];
    if (value === undefined) failures.push(`${label}: falta la cabecera ${name}`);
    else if (!validatorFor(header.schema)(value)) failures.push(`${label}: cabecera ${name} = ${value}`);
  }
  const media = response.content && response.content["application/json"];
  if (!media) {
    if (a.body !== "") failures.push(`${label}: se describe sin cuerpo y llegó ${a.body.slice(0, 80)}`);
    continue;
  }
  if (a.headers["content-type"] !== "application/json; charset=utf-8")
    failures.push(`${label}: Content-Type ${a.headers["content-type"]}`);
  if (!/^[\x20-\x7e]*$/.test(a.body)) failures.push(`${label}: el texto JSON no es ASCII`);
  let body;
  try {
    body = JSON.parse(a.body);
  } catch (e) {
    failures.push(`${label}: JSON inválido: ${e.message}`);
    continue;
  }
  collectMembers(media.schema);
  const validate = validatorFor(media.schema);
  if (!validate(body))
    failures.push(`${label}: ${ajv.errorsText(validate.errors)} en ${a.body.slice(0, 160)}`);
  noteMembers(body);
}

for (const key of allStatus) if (!seenStatus.has(key)) failures.push(`ninguna respuesta real para ${key}`);
for (const name of describedMembers)
  if (!seenMembers.has(name)) failures.push(`el miembro descrito "${name}" no aparece en ninguna respuesta`);

if (failures.length) {
  for (const f of failures) console.error(f);
  process.exit(1);
}
console.log(
  `openapi: válida; ${answers.length} respuestas, ${seenStatus.size} combinaciones de operación y estado, ` +
    `${describedMembers.size} miembros descritos, todos vistos`,
);
