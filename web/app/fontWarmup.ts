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
 *  sans-serif stack; or, for a rule that may style a form control (which
 *  takes the family of the controls, `control`, not the page's), that
 *  family. Rules inside @media and the like count too. */
export function fontVariants(sheets: Iterable<CSSStyleSheet>, control: ControlFont | null = null): string[] {
  const seen = new Set<string>();
  if (control) seen.add(control.font);
  const visit = (rules: CSSRuleList) => {
    for (const rule of Array.from(rules)) {
      if ("style" in rule && rule.style instanceof CSSStyleDeclaration) {
        const s = rule.style;
        if (!s.fontFamily && !s.fontSize && !s.fontWeight && !s.fontStyle) continue;
        const head = [s.fontStyle || "normal", s.fontWeight || "400", s.fontSize || "14px"].join(" ");
        seen.add(`${head} ${s.fontFamily || "var(--font-sans)"}`);
        if (control && !s.fontFamily) seen.add(`${head} ${control.family}`);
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

/** The font a form control of the page takes when no rule sets one. */
export interface ControlFont {
  /** As a value of the `font` shorthand. */
  font: string;
  family: string;
}

/** The font of a bare input of `doc`; null where the page computes none. */
export function controlFont(doc: Document): ControlFont | null {
  const input = doc.createElement("input");
  input.type = "checkbox";
  input.style.cssText = "position:absolute;left:-9999px;visibility:hidden";
  doc.body.appendChild(input);
  const c = getComputedStyle(input);
  const found =
    c.fontFamily && c.fontSize
      ? {
          font: `${c.fontStyle || "normal"} ${c.fontWeight || "400"} ${c.fontSize} ${c.fontFamily}`,
          family: c.fontFamily,
        }
      : null;
  input.remove();
  return found;
}

/** Lays out a hidden sample in each of the fonts `variantsOf` gives (asked
 *  once the delay is over), one every `everyMs`, starting after `delayMs`.
 *  Answers a function that stops what is left. */
export function warmFonts(
  doc: Document,
  variantsOf: () => readonly string[],
  delayMs: number,
  everyMs: number,
): () => void {
  let variants: readonly string[] | null = null;
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const step = () => {
    timer = null;
    variants ??= variantsOf();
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
