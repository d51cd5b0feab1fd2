import { afterEach, describe, expect, it, vi } from "vitest";
import { fontVariants, warmFonts } from "./fontWarmup";

function sheetOf(css: string): CSSStyleSheet {
  const style = document.createElement("style");
  style.textContent = css;
  document.head.appendChild(style);
  return style.sheet as CSSStyleSheet;
}

afterEach(() => {
  document.head.innerHTML = "";
  vi.useRealTimers();
});

describe("fontVariants", () => {
  it("gives each font a rule sets once, what it leaves out taken from the rules of its part of the page and the page's own", () => {
    const a = sheetOf(`
      body { font-family: var(--font-sans); font-size: 14px; }
      .ratio { font-family: var(--font-mono); font-size: 16px; font-weight: 600; }
      .box { padding: 4px; color: red; }
      .title { font-size: 13px; font-weight: 600; }
      .other-title { font-weight: 600; font-size: 13px; }
      @media (max-width: 900px) { .note { font-style: italic; font-size: 12px; } }
    `);
    const b = sheetOf(`.ratio-again { font-size: 16px; font-weight: 600; font-family: var(--font-mono); }`);
    // No two rules here style one part of the page: each gives its own font, once.
    expect(fontVariants([a, b])).toStrictEqual([
      "normal 400 14px var(--font-sans)",
      "normal 600 16px var(--font-mono)",
      "normal 600 13px var(--font-sans)",
      "italic 400 12px var(--font-sans)",
    ]);
  });

  it("crosses the rules of one part: a log line's meta is in the log's family at the meta's size, its role in bold too", () => {
    const sheet = sheetOf(`
      .chat-bubble.log { font-family: var(--font-mono); font-size: 12px; }
      .chat-meta { font-size: 10px; }
      .chat-role { font-weight: 600; }
      button, input { font-family: inherit; }
      .case-row { font-size: 13px; }
    `);
    const variants = fontVariants([sheet], "normal 400 13px Sans");
    expect(variants[0]).toBe("normal 400 13px Sans");
    expect(variants).toEqual(
      expect.arrayContaining([
        "normal 400 12px var(--font-mono)",
        "normal 400 10px var(--font-mono)",
        "normal 400 10px var(--font-sans)",
        "normal 600 10px var(--font-mono)",
        "normal 600 12px var(--font-mono)",
        "normal 600 14px var(--font-sans)",
        "normal 400 13px var(--font-sans)",
      ]),
    );
    // Another part's rules are not crossed in, nor is a family taken from elsewhere a font.
    expect(variants).not.toContain("normal 400 13px var(--font-mono)");
    expect(variants.some((v) => v.includes("inherit"))).toBe(false);
    expect(new Set(variants).size).toBe(variants.length);
  });

  it("gives the font of a shorthand as it sets every longhand", () => {
    expect(fontVariants([sheetOf(`.mono { font: 12px monospace; }`)])).toStrictEqual(["normal normal 12px monospace"]);
  });
});

describe("warmFonts", () => {
  it("lays out a hidden sample in each font after the delay, as many a task as the budget allows, and leaves nothing behind; stopping ends it", () => {
    vi.useFakeTimers();
    let clock = 0;
    const laidOut: string[] = [];
    const width = vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(function (
      this: HTMLElement,
    ) {
      expect(this.isConnected).toBe(true);
      expect(this.style.visibility).toBe("hidden");
      laidOut.push(this.style.font);
      clock += 3; // each font takes 3 ms to look up
      return 10;
    });
    try {
      const fonts = [
        "16px serif",
        "12px monospace",
        "11px serif",
        "13px serif",
        "14px serif",
        "15px serif",
        "17px serif",
      ];
      const asked = vi.fn(() => fonts.map((f) => `normal 400 ${f}`));
      const stop = warmFonts(document, asked, { delayMs: 100, budgetMs: 5, everyMs: 20 }, () => clock);
      expect(asked).not.toHaveBeenCalled();
      vi.advanceTimersByTime(99);
      expect(laidOut).toHaveLength(0);
      vi.advanceTimersByTime(1);
      // 3 ms, under the budget, then 6 ms: two fonts in the first task.
      expect(laidOut).toHaveLength(2);
      expect(document.body.children).toHaveLength(0);
      vi.advanceTimersByTime(19);
      expect(laidOut).toHaveLength(2);
      vi.advanceTimersByTime(1);
      expect(laidOut).toHaveLength(4);
      stop();
      vi.advanceTimersByTime(1000);
      expect(asked).toHaveBeenCalledTimes(1);
      expect(laidOut).toHaveLength(4);
      expect(laidOut[0]).toContain("16px");
      expect(laidOut[1]).toContain("monospace");

      // A font that takes longer than the budget is laid out alone, and the last task ends the work.
      laidOut.length = 0;
      warmFonts(document, asked, { delayMs: 0, budgetMs: 1, everyMs: 0 }, () => clock);
      vi.advanceTimersByTime(0);
      expect(laidOut).toHaveLength(1);
      vi.runAllTimers();
      expect(laidOut).toHaveLength(fonts.length);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      width.mockRestore();
    }
  });
});
