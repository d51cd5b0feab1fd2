export const versionPattern = /^\d+\.\d+\.\d+$/;

/** The three numbers of an "x.y.z" text (blanks around it allowed), else null. */
export function parseVersion(value: unknown): [number, number, number] | null {
  if (typeof value !== "string") return null;
  const trimmed = value.trim();
  if (!versionPattern.test(trimmed)) return null;
  const [a, b, c] = trimmed.split(".").map(Number);
  return [a, b, c];
}

/** -1, 0 or 1, number by number; 0 also when either text is not a version,
 *  so a malformed record never blocks the user. */
export function compareVersions(a: unknown, b: unknown): -1 | 0 | 1 {
  const x = parseVersion(a);
  const y = parseVersion(b);
  if (!x || !y) return 0;
  for (let i = 0; i < 3; i++) {
    if (x[i] !== y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}
