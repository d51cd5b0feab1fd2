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
  ...FEATURES.map((feature) => ({
    files: [`${feature}/**/*.{ts,tsx}`],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [deepFeatureImport, groundInternalImport, frameImport, unhostedImport(feature)].filter(Boolean),
        },
      ],
    },
  })),
  {
    files: [`${GROUND}/**/*.{ts,tsx}`],
    rules: {
      "no-restricted-imports": ["error", { patterns: [upwardImport([...FEATURES, FRAME])] }],
    },
  },
];
