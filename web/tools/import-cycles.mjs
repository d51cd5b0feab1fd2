// Finds import cycles among the page's TypeScript files, counting every
// import: `import type`, all-type named imports, `export … from` and the
// import() of a view loaded when first shown included.
// ESLint's own cycle rules skip type-only imports, and a loop of types still
// ties the folders together. Run by `npm run lint`; exits 1 on a cycle.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseSync, traverse } from "@babel/core";

const web = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const SKIPPED = new Set(["node_modules", "dist", "public", "tools"]);

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    if (SKIPPED.has(name) || name.startsWith(".")) return [];
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !name.endsWith(".d.ts") ? [path] : [];
  });
}

function isFile(path) {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

// The .ts/.tsx file a relative specifier names, or null (a style sheet, an
// image, a package).
function resolveImport(from, spec) {
  if (!spec.startsWith(".")) return null;
  const base = resolve(dirname(from), spec);
  const tries = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")];
  return tries.find((p) => /\.tsx?$/.test(p) && isFile(p)) ?? null;
}

function importsOf(file) {
  const ast = parseSync(readFileSync(file, "utf8"), {
    filename: file,
    babelrc: false,
    configFile: false,
    presets: [["@babel/preset-typescript", { isTSX: file.endsWith(".tsx"), allExtensions: true }]],
  });
  const specs = [];
  for (const node of ast.program.body) {
    const kinds = ["ImportDeclaration", "ExportNamedDeclaration", "ExportAllDeclaration"];
    if (kinds.includes(node.type) && node.source) specs.push(node.source.value);
  }
  traverse(ast, {
    CallExpression({ node }) {
      const [spec] = node.arguments;
      if (node.callee.type === "Import" && spec?.type === "StringLiteral") specs.push(spec.value);
    },
  });
  return specs.map((s) => resolveImport(file, s)).filter((p) => p !== null);
}

const graph = new Map(sources(web).map((f) => [f, importsOf(f)]));

// Tarjan's strongly connected components: every component of more than one
// file, or a file that imports itself, is a cycle.
let index = 0;
const stack = [];
const state = new Map();
const cycles = [];
function visit(v) {
  const s = { index, low: index, onStack: true };
  index += 1;
  state.set(v, s);
  stack.push(v);
  for (const w of graph.get(v) ?? []) {
    const t = state.get(w);
    if (!t) {
      visit(w);
      s.low = Math.min(s.low, state.get(w).low);
    } else if (t.onStack) {
      s.low = Math.min(s.low, t.index);
    }
  }
  if (s.low !== s.index) return;
  const component = [];
  let w;
  do {
    w = stack.pop();
    state.get(w).onStack = false;
    component.push(w);
  } while (w !== v);
  if (component.length > 1 || (graph.get(v) ?? []).includes(v)) cycles.push(component);
}
for (const v of graph.keys()) if (!state.has(v)) visit(v);

// The shortest loop through one file of each component, to show how its
// files close the ring.
function loopIn(component) {
  const inside = new Set(component);
  const start = component[component.length - 1];
  const cameFrom = new Map();
  const queue = [start];
  while (queue.length > 0) {
    const here = queue.shift();
    for (const w of graph.get(here) ?? []) {
      if (!inside.has(w)) continue;
      if (w === start) {
        const path = [start];
        for (let p = here; p !== start; p = cameFrom.get(p)) path.push(p);
        return [start, ...path.slice(1).reverse(), start];
      }
      if (!cameFrom.has(w)) {
        cameFrom.set(w, here);
        queue.push(w);
      }
    }
  }
  return [start];
}

const name = (p) => relative(web, p);
for (const component of cycles) {
  console.error(`import cycle of ${component.length} file(s): ${loopIn(component).map(name).join(" → ")}`);
}
process.exit(cycles.length > 0 ? 1 : 0);
