// Files on disk as tests look at them.
import { mkdirSync, readdirSync, statSync, writeFileSync } from "node:fs";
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

// A generated asset package under `root`: `n` debtor folders "<name>_<id>",
// each holding `files` ({file name: content, or i => content}), and a CSV ledger with one row
// per folder. `nameOf(i)` gives the i-th debtor's name. Answers the cases
// folder, the ledger and [{ folder, name, dir }] in order.
export function writeAssetPackage(root, n, nameOf, files) {
  const cases = path.join(root, "cases");
  const rows = [["序号", "案件ID", "姓名", "身份证号", "住址", "逾期本金", "逾期利息", "合同年利率"]];
  const made = [];
  for (let i = 0; i < n; i++) {
    const id = `HT${String(i).padStart(7, "0")}`;
    const name = nameOf(i);
    const folder = `${name}_${id}`;
    const dir = path.join(cases, folder);
    mkdirSync(dir, { recursive: true });
    for (const [file, content] of Object.entries(files))
      writeFileSync(path.join(dir, file), typeof content === "function" ? content(i) : content);
    rows.push([
      String(i + 1),
      id,
      name,
      `31011519880512${String(i).padStart(4, "0")}`,
      "上海市浦东新区世纪大道100号",
      "30000",
      "2000",
      "15.4%",
    ]);
    made.push({ folder, name, dir });
  }
  const ledger = path.join(root, "台账.csv");
  writeFileSync(ledger, rows.map((r) => r.join(",")).join("\n") + "\n");
  return [cases, ledger, made];
}
