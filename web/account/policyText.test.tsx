import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { policyTitle, renderPolicyText } from "./policyText";

function html(source: string): string {
  return render(<div>{renderPolicyText(source)}</div>).container.firstElementChild!.innerHTML;
}

describe("renderPolicyText", () => {
  it.each([
    ["a major heading", "# 用户协议", '<h3 class="login-policy-h1">用户协议</h3>'],
    ["a minor heading, never a major one", "## 第一条", '<h4 class="login-policy-h2">第一条</h4>'],
    ["a rule with blanks around it", "  ---  ", '<hr class="login-policy-rule">'],
    ["a blank line: nothing", "   ", ""],
    ["a paragraph keeps its inner spacing", "甲方  与  乙方", '<p class="login-policy-p">甲方  与  乙方</p>'],
    [
      "two bold stretches with plain text between",
      "请**仔细阅读**本协议，**特别是**免责条款",
      '<p class="login-policy-p">请<strong>仔细阅读</strong>本协议，<strong>特别是</strong>免责条款</p>',
    ],
    ["bold in a heading", "## **重要**提示", '<h4 class="login-policy-h2"><strong>重要</strong>提示</h4>'],
    ["markers with nothing between stay text", "a****b", '<p class="login-policy-p">a****b</p>'],
    ["an unpaired marker stays text", "a**b", '<p class="login-policy-p">a**b</p>'],
    ["a heading marker without its blank is a paragraph", "#标题", '<p class="login-policy-p">#标题</p>'],
    [
      "markup of the page is shown as text",
      "<b>x</b><script>1</script>",
      '<p class="login-policy-p">&lt;b&gt;x&lt;/b&gt;&lt;script&gt;1&lt;/script&gt;</p>',
    ],
  ])("%s", (_what, source, expected) => {
    expect(html(source)).toBe(expected);
  });

  it("renders line by line, CRLF line ends included", () => {
    expect(html("# 标题\r\n\r\n正文\r\n---")).toBe(
      '<h3 class="login-policy-h1">标题</h3><p class="login-policy-p">正文</p><hr class="login-policy-rule">',
    );
  });
});

describe("policy titles", () => {
  it.each([
    ["user_agreement", "用户协议"],
    ["privacy_policy", "隐私政策"],
    ["children_policy", "children_policy"],
  ])("%s is titled %s", (docType, title) => {
    expect(policyTitle(docType)).toBe(title);
  });
});
