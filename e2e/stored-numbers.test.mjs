// A stored number that standard JSON cannot carry (1e400 overflows to
// infinity): the model settings say which file and which number, instead of
// failing on an answer the back end cannot read.
import { test } from "node:test";
import { startApp } from "./lib/app.mjs";
import { clickButton, waitText } from "./lib/page.mjs";

test("a models file holding 1e400 is named in the model settings", async () => {
  const app = await startApp({
    env: { STANDIN_AUTOLOGIN: "1" },
    files: { ".standin/models.json": '{"models":{"甲":{"name":"甲","url":1e400}},"routing":{}}' },
  });
  try {
    await app.waitForElement('[data-testid="main-view"]');
    await clickButton(app, "⚙ 设置");
    await app.waitForElement('[data-testid="model-settings"]');
    await waitText(
      app,
      '[data-testid="model-settings"] .onboard-err',
      (t) => t === "读取 models.json 失败: 数值超出范围: 1e400",
      "the refusal naming the number",
    );
  } finally {
    await app.close();
  }
});
