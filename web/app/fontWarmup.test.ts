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
  it("gives each font the rules ask for once, the page's own for what they leave out, @media rules too", () => {
    const a = sheetOf(`
      body { font-family: var(--font-sans); font-size: 14px; }
      .ratio { font-family: var(--font-mono); font-size: 16px; font-weight: 600; }
      .box { padding: 4px; color: red; }
      .title { font-size: 13px; font-weight: 600; }
      .other-title { font-weight: 600; font-size: 13px; }
      @media (max-width: 900px) { .note { font-style: italic; font-size: 12px; } }
    `);
    const b = sheetOf(`.ratio-again { font-size: 16px; font-weight: 600; font-family: var(--font-mono); }`);
    expect(fontVariants([a, b])).toStrictEqual([
      "normal 400 14px var(--font-sans)",
      "normal 600 16px var(--font-mono)",
      "normal 600 13px var(--font-sans)",
      "italic 400 12px var(--font-sans)",
    ]);
    // A rule without a family may style a form control: that font in the controls' family too.
    const control = { font: "normal 400 13px Sans", family: "Sans" };
    expect(
      fontVariants([sheetOf(`.clear { font-size: 11px; } .mono { font: 12px monospace; }`)], control),
    ).toStrictEqual([
      "normal 400 13px Sans",
      "normal 400 11px var(--font-sans)",
      "normal 400 11px Sans",
      "normal normal 12px monospace", // a shorthand sets every longhand
    ]);
  });
});

describe("warmFonts", () => {
  it("lays out a hidden sample in each font, one a task after the delay, and leaves nothing behind; stopping ends it", () => {
    vi.useFakeTimers();
    const laidOut: string[] = [];
    const width = vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(function (
      this: HTMLElement,
    ) {
      expect(this.isConnected).toBe(true);
      expect(this.style.visibility).toBe("hidden");
      laidOut.push(this.style.font);
      return 10;
    });
    try {
      const asked = vi.fn(() => ["normal 600 16px serif", "normal 400 12px monospace", "normal 400 11px serif"]);
      const stop = warmFonts(document, asked, 100, 20);
      expect(asked).not.toHaveBeenCalled();
      vi.advanceTimersByTime(99);
      expect(laidOut).toHaveLength(0);
      vi.advanceTimersByTime(1);
      expect(laidOut).toHaveLength(1);
      expect(document.body.children).toHaveLength(0);
      vi.advanceTimersByTime(20);
      expect(laidOut).toHaveLength(2);
      stop();
      vi.advanceTimersByTime(1000);
      expect(asked).toHaveBeenCalledTimes(1);
      expect(laidOut).toHaveLength(2);
      expect(laidOut[0]).toContain("16px");
      expect(laidOut[1]).toContain("monospace");
    } finally {
      width.mockRestore();
    }
  });
});
