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
// nothing of the frame, and no feature imports the frame. The rules see type
// imports too. Cycles, which no pattern can see, are tools/import-cycles.mjs's.
const floors = JSON.parse(readFileSync(new URL("./features.json", import.meta.url), "utf8"));
const FEATURES = floors.features;
const GROUND = floors.ground;
const FRAME = floors.frame;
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
const frameImport = {
  regex: `^(\\.\\./)+${FRAME}(/|$)`,
  message: `Only the frame (${FRAME}/) composes features: a feature never imports it.`,
};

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
      "no-restricted-imports": ["error", { patterns: [deepFeatureImport] }],
    },
  },
  {
    files: FEATURES.map((f) => `${f}/**/*.{ts,tsx}`),
    rules: {
      "no-restricted-imports": ["error", { patterns: [deepFeatureImport, groundInternalImport, frameImport] }],
    },
  },
  {
    files: [`${GROUND}/**/*.{ts,tsx}`],
    rules: {
      "no-restricted-imports": ["error", { patterns: [upwardImport([...FEATURES, FRAME])] }],
    },
  },
];
