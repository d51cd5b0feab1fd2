// The first text drawn in a font of a new family, weight, size or spacing
// costs the page a lookup of that font in every family of its stack and the
// loading of its faces, 2 to 8 ms each on an idle processor and twice that on
// two busy ones: a view opened for the first time paid for all of its fonts
// in the frame that drew it (a batch's progress matrix alone took 35-50 ms
// to lay out). They are looked up soon after the workspace is drawn, a few
// at a time in tasks of their own, so that cost is no part of a frame the
// user waits for.

/** A sample of what the page draws: Latin letters, digits and Chinese. */
const SAMPLE = "案件进度 0123456789 Ab";

/** The fonts the style sheets ask for, as values of the `font` shorthand,
 *  each once. What a rule sets comes from the rule. What it leaves out an
 *  element takes from another rule, mostly one of the same part of the page,
 *  whose classes begin with the same word ("chat-meta", "chat-bubble"): it
 *  is taken from each such rule that sets it, and from the page's own (400,
 *  14px and its sans-serif stack). `control` is the font of a form control
 *  that no rule sets one for. Rules inside @media and the like count too. */
export function fontVariants(sheets: Iterable<CSSStyleSheet>, control: string | null = null): string[] {
  const rules: { style: CSSStyleDeclaration; parts: Set<string> }[] = [];
  const visit = (list: CSSRuleList) => {
    for (const rule of Array.from(list)) {
      if ("style" in rule && rule.style instanceof CSSStyleDeclaration) {
        const s = rule.style;
        if (s.fontFamily || s.fontSize || s.fontWeight || s.fontStyle) {
          rules.push({ style: s, parts: partsOf((rule as CSSStyleRule).selectorText ?? "") });
        }
      } else if ("cssRules" in rule) {
        visit((rule as CSSGroupingRule).cssRules);
      }
    }
  };
  for (const sheet of sheets) {
    let list: CSSRuleList;
    try {
      list = sheet.cssRules;
    } catch {
      continue; // a sheet of another origin cannot be read
    }
    visit(list);
  }
  const seen = new Set<string>();
  if (control) seen.add(control);
  for (const { style: s, parts } of rules) {
    const kin = rules.filter((r) => [...r.parts].some((p) => parts.has(p))).map((r) => r.style);
    const sizes = s.fontSize ? [s.fontSize] : ["14px", ...kin.map((k) => k.fontSize)];
    const families = s.fontFamily ? [s.fontFamily] : ["var(--font-sans)", ...kin.map((k) => k.fontFamily)];
    const weights = s.fontWeight ? [s.fontWeight] : ["400", ...kin.map((k) => k.fontWeight)];
    const style = s.fontStyle || "normal";
    for (const weight of new Set(weights.filter(Boolean))) {
      for (const size of new Set(sizes.filter(Boolean))) {
        for (const family of new Set(families.filter(named))) seen.add(`${style} ${weight} ${size} ${family}`);
      }
    }
  }
  return [...seen];
}

/** A family of its own, not one taken from elsewhere ("inherit" and the like). */
function named(family: string): boolean {
  return family !== "" && !["inherit", "initial", "unset", "revert", "revert-layer"].includes(family);
}

/** The first word of each class a selector names: the part of the page it styles. */
function partsOf(selector: string): Set<string> {
  return new Set(Array.from(selector.matchAll(/\.([A-Za-z][A-Za-z0-9_]*)/g), (m) => m[1]));
}

/** The font of a bare form control of `doc`, as a value of the `font`
 *  shorthand (its size is the desktop's); null where the page computes none. */
export function controlFont(doc: Document): string | null {
  const input = doc.createElement("input");
  input.type = "checkbox";
  input.style.cssText = "position:absolute;left:-9999px;visibility:hidden";
  doc.body.appendChild(input);
  const c = getComputedStyle(input);
  const found =
    c.fontFamily && c.fontSize
      ? `${c.fontStyle || "normal"} ${c.fontWeight || "400"} ${c.fontSize} ${c.fontFamily}`
      : null;
  input.remove();
  return found;
}

export interface WarmupPace {
  /** The first task waits this long. */
  delayMs: number;
  /** A task lays out fonts until this much time has passed, at least one. */
  budgetMs: number;
  /** Between two tasks. */
  everyMs: number;
}

/** Lays out a hidden sample in each of the fonts `variantsOf` gives (asked
 *  once the delay is over), as many a task as `pace` allows. Answers a
 *  function that stops what is left. */
export function warmFonts(
  doc: Document,
  variantsOf: () => readonly string[],
  pace: WarmupPace,
  now: () => number = () => performance.now(),
): () => void {
  let variants: readonly string[] | null = null;
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const layOut = (font: string) => {
    const probe = doc.createElement("span");
    probe.setAttribute("aria-hidden", "true");
    probe.style.cssText = "position:absolute;left:-9999px;top:0;visibility:hidden;white-space:nowrap";
    probe.style.font = font;
    probe.textContent = SAMPLE;
    doc.body.appendChild(probe);
    void probe.offsetWidth;
    probe.remove();
  };
  const step = () => {
    timer = null;
    variants ??= variantsOf();
    const until = now() + pace.budgetMs;
    do {
      if (next >= variants.length) return;
      layOut(variants[next++]);
    } while (now() < until);
    timer = setTimeout(step, pace.everyMs);
  };
  timer = setTimeout(step, pace.delayMs);
  return () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}
