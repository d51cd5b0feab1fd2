import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react()],
  build: {
    // The top bar's default logo must stay a real file under /assets/, the
    // same bytes as /logo.png, never a data: address folded into the script.
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    setupFiles: ["app/testing/setup.ts"],
    restoreMocks: true,
    // CI may give the whole run two cores while the C++ tests run beside it;
    // a view test that renders the full frame must not fail for want of time.
    testTimeout: 30000,
  },
});
