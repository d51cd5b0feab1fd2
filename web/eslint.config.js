// Lint for the page. The parser is Babel's (TypeScript syntax only, no type
// information): typescript-eslint reads the TypeScript compiler's JavaScript
// API, which the native 7.x compiler used here does not ship. Type errors are
// tsc's job (`npm run typecheck`); this config guards hooks and boundaries.
import { readFileSync } from "node:fs";
import babelParser from "@babel/eslint-parser";
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";

// The page's three floors (features.json): the ground every feature stands
// on, the features, and the frame that mounts them. A feature is reached from
// outside only through its index.ts; the ground imports no feature and
// nothing of the frame, and no feature imports the frame. Among the features,
// one imports another only when it hosts it ("hosts"): mounts its views. The rules see type
// imports too. Cycles, which no pattern can see, are tools/import-cycles.mjs's.
const floors = JSON.parse(readFileSync(new URL("./features.json", import.meta.url), "utf8"));
const FEATURES = floors.features;
const GROUND = floors.ground;
const FRAME = floors.frame;
// Which features a feature may mount (and so import): none unless named.
const HOSTS = floors.hosts ?? {};
for (const [host, guests] of Object.entries(HOSTS)) {
  for (const name of [host, ...guests]) {
    if (!FEATURES.includes(name)) throw new Error(`features.json: "hosts" names "${name}", which is not a feature`);
  }
}
const GROUND_PUBLIC = "(api|bridge|storage)";

const deepFeatureImport = {
  regex: `^(\\.\\./)+(${FEATURES.join("|")})/.+`,
  message: 'Import another feature through its index.ts only (e.g. "../cases"), never its files.',
};
const groundInternalImport = {
  regex: `^(\\.\\./)+${GROUND}/(?!${GROUND_PUBLIC}$|testing/).+`,
  message: `A feature reaches the ground floor through "../${GROUND}" (its index.ts), "../${GROUND}/api", "../${GROUND}/bridge" or "../${GROUND}/storage".`,
};
const upwardImport = (what) => ({
  regex: `^(\\.\\./)+(${what.join("|")})(/|$)`,
  message: `The ground floor imports no feature and nothing of the frame (${FRAME}/); what both need lives in ${GROUND}/.`,
});
// The features `feature` may not import: every other one it does not host.
const unhostedImport = (feature) => {
  const guests = HOSTS[feature] ?? [];
  const others = FEATURES.filter((f) => f !== feature && !guests.includes(f));
  if (others.length === 0) return null;
  return {
    regex: `^(\\.\\./)+(${others.join("|")})(/|$)`,
    message:
      guests.length > 0
        ? `${feature}/ hosts only ${guests.join(", ")} (features.json "hosts"); what two features share lives in ${GROUND}/.`
        : `${feature}/ hosts no feature (features.json "hosts"); what two features share lives in ${GROUND}/.`,
  };
};
const frameImport = {
  regex: `^(\\.\\./)+${FRAME}(/|$)`,
  message: `Only the frame (${FRAME}/) composes features: a feature never imports it.`,
};

// no-restricted-imports sees import declarations only: a dynamic import()
// (a view loaded when first shown) is held to the same patterns here.
const dynamicImport = (pattern) => ({
  selector: `ImportExpression[source.value=/${pattern.regex.replaceAll("/", "\\/")}/]`,
  message: pattern.message,
});
// package.json declares that only style sheets and the folders' index.ts do
// anything on import, so the bundler takes from an index.ts only what an
// importer uses: the login card's chunk holds no view it does not draw. A
// statement at a module's top level would make that declaration untrue.
const topLevelWork = {
  selector: "Program > ExpressionStatement",
  message: 'A module does nothing on import (package.json "sideEffects"): put the work in a function its caller calls.',
};
// The page's own modules: not its tests, test helpers, benchmarks, tools or entry.
const NOT_PAGE_SOURCES = [
  "**/*.test.{ts,tsx}",
  "**/testing/**",
  "bench/**",
  "tools/**",
  "*.config.ts",
  `${FRAME}/main.tsx`,
];
// The import patterns for `files`, static and dynamic; in the page's own
// modules also no work on import. (A later block's rule replaces an earlier
// one's for the same file, so each block carries all of its selectors.)
const boundaries = (patterns, files) => [
  {
    files,
    rules: {
      "no-restricted-imports": ["error", { patterns }],
      "no-restricted-syntax": ["error", ...patterns.map(dynamicImport)],
    },
  },
  {
    files: files.map((f) => f.replace(/\{js,mjs,ts,tsx\}$/, "{ts,tsx}")),
    ignores: NOT_PAGE_SOURCES,
    rules: { "no-restricted-syntax": ["error", ...patterns.map(dynamicImport), topLevelWork] },
  },
];

export default [
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  reactHooks.configs.flat["recommended-latest"],
  {
    files: ["**/*.{js,mjs,ts,tsx}"],
    languageOptions: {
      parser: babelParser,
      parserOptions: {
        requireConfigFile: false,
        babelOptions: {
          babelrc: false,
          configFile: false,
          presets: [["@babel/preset-typescript", { isTSX: true, allExtensions: true }]],
        },
      },
    },
    rules: {
      // tsc checks names and unused locals with the types in view; the
      // type-blind core rules would only report type-only names wrongly.
      "no-undef": "off",
      "no-unused-vars": "off",
      "no-redeclare": "off",
    },
  },
  ...boundaries([deepFeatureImport], ["**/*.{js,mjs,ts,tsx}"]),
  ...FEATURES.flatMap((feature) =>
    boundaries([deepFeatureImport, groundInternalImport, frameImport, unhostedImport(feature)].filter(Boolean), [
      `${feature}/**/*.{ts,tsx}`,
    ]),
  ),
  ...boundaries([upwardImport([...FEATURES, FRAME])], [`${GROUND}/**/*.{ts,tsx}`]),
];
