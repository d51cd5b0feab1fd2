// Files on disk as tests look at them.
import { readdirSync, statSync } from "node:fs";
import path from "node:path";

// Every regular file below `dir`, at any depth (links followed; an entry gone
// while listing is passed over).
export function filesBelow(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const p = path.join(dir, name);
    const st = statSync(p, { throwIfNoEntry: false });
    if (!st) continue;
    if (st.isDirectory()) out.push(...filesBelow(p));
    else if (st.isFile()) out.push(p);
  }
  return out;
}
