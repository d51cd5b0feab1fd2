// Lint for the end-to-end tests: ESLint's recommended rules for Node ES
// modules. The packages are the page's (web/node_modules), so the suite has
// no install of its own: `npm run lint:e2e` in web/ runs this with them.
import { createRequire } from "node:module";

const fromWeb = createRequire(new URL("../web/package.json", import.meta.url));
const js = fromWeb("@eslint/js");
const globals = fromWeb("globals");

export default [
  js.configs.recommended,
  {
    files: ["**/*.mjs"],
    languageOptions: { ecmaVersion: "latest", sourceType: "module", globals: globals.node },
  },
];
