// Lint for the page. The parser is Babel's (TypeScript syntax only, no type
// information): typescript-eslint reads the TypeScript compiler's JavaScript
// API, which the native 7.x compiler used here does not ship. Type errors are
// tsc's job (`npm run typecheck`); this config guards hooks and boundaries.
import babelParser from "@babel/eslint-parser";
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";

// Every feature folder. A feature is reached from outside only through its
// index.ts; add a new folder here when it appears.
const FEATURES = ["account", "batches", "cases", "pipeline", "search", "corrections", "filing"];
const SHELL_PUBLIC = "(api|bridge|storage)";

const deepFeatureImport = {
  regex: `^(\\.\\./)+(${FEATURES.join("|")})/.+`,
  message: 'Import another feature through its index.ts only (e.g. "../cases"), never its files.',
};
const shellInternalImport = {
  regex: `^(\\.\\./)+app/(?!${SHELL_PUBLIC}$|testing/).+`,
  message:
    'A feature reaches the shell through "../app" (its index.ts), "../app/api", "../app/bridge" or "../app/storage".',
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
      "no-restricted-imports": ["error", { patterns: [deepFeatureImport, shellInternalImport] }],
    },
  },
];
