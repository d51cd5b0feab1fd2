// The first text drawn in a font of a new weight or size costs the page a
// lookup of that font and the loading of its faces, 4 to 12 ms each on an
// idle processor and twice that on two busy ones: a view opened for the
// first time paid for all of its fonts in the frame that drew it (a batch's
// progress matrix alone took 35-50 ms to lay out). They are looked up once,
// soon after the workspace is drawn, each in a task of its own, so that cost
// is no part of a frame the user waits for.

/** A sample of what the page draws: Latin letters, digits and Chinese. */
const SAMPLE = "案件进度 0123456789 Ab";

/** The fonts the style sheets ask for, as values of the `font` shorthand,
 *  each once. What a rule leaves out is the page's own: 400, 14px and its
 *  sans-serif stack. Rules inside @media and the like count too. */
export function fontVariants(sheets: Iterable<CSSStyleSheet>): string[] {
  const seen = new Set<string>();
  const visit = (rules: CSSRuleList) => {
    for (const rule of Array.from(rules)) {
      if ("style" in rule && rule.style instanceof CSSStyleDeclaration) {
        const s = rule.style;
        if (!s.fontFamily && !s.fontSize && !s.fontWeight && !s.fontStyle) continue;
        seen.add(
          [
            s.fontStyle || "normal",
            s.fontWeight || "400",
            s.fontSize || "14px",
            s.fontFamily || "var(--font-sans)",
          ].join(" "),
        );
      } else if ("cssRules" in rule) {
        visit((rule as CSSGroupingRule).cssRules);
      }
    }
  };
  for (const sheet of sheets) {
    let rules: CSSRuleList;
    try {
      rules = sheet.cssRules;
    } catch {
      continue; // a sheet of another origin cannot be read
    }
    visit(rules);
  }
  return [...seen];
}

/** Lays out a hidden sample in each of `variants`, one every `everyMs`,
 *  starting after `delayMs`. Answers a function that stops what is left. */
export function warmFonts(doc: Document, variants: readonly string[], delayMs: number, everyMs: number): () => void {
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const step = () => {
    timer = null;
    if (next >= variants.length) return;
    const probe = doc.createElement("span");
    probe.setAttribute("aria-hidden", "true");
    probe.style.cssText = "position:absolute;left:-9999px;top:0;visibility:hidden;white-space:nowrap";
    probe.style.font = variants[next++];
    probe.textContent = SAMPLE;
    doc.body.appendChild(probe);
    void probe.offsetWidth;
    probe.remove();
    timer = setTimeout(step, everyMs);
  };
  timer = setTimeout(step, delayMs);
  return () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}
