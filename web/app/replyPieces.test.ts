import { describe, expect, it } from "vitest";
import { pieceAssembler, type PieceScheduling } from "./replyPieces";

// Cuts a message's text into pieces the way the back end does: members and
// elements whole where one fits the budget, else the container's own ops
// around them, a long string in chunks of whole characters.
function piecesOf(text: string, token: number, budget: number): string[] {
  const pieces: string[][] = [[]];
  let used = 0;
  let run: { kind: "m" | "e"; items: string[] } | null = null;
  const closeRun = () => {
    if (!run) return;
    const body = run.items.join(",");
    pieces[pieces.length - 1].push(run.kind === "m" ? `["m",{${body}}]` : `["e",[${body}]]`);
    run = null;
  };
  const next = () => {
    closeRun();
    pieces.push([]);
    used = 0;
  };
  const op = (t: string) => {
    closeRun();
    if (used + t.length > budget && used > 0) next();
    pieces[pieces.length - 1].push(t);
    used += t.length;
  };
  const item = (kind: "m" | "e", t: string) => {
    if (used + t.length > budget) next();
    if (!run || run.kind !== kind) {
      closeRun();
      run = { kind, items: [] };
    }
    run.items.push(t);
    used += t.length + 1;
  };
  const keyed = (kind: string, key?: string) =>
    key === undefined ? `["${kind}"]` : `["${kind}",${JSON.stringify(key)}]`;
  const put = (value: unknown, key?: string) => {
    const whole = JSON.stringify(value);
    const head = key === undefined ? "" : JSON.stringify(key) + ":";
    const splittable =
      (typeof value === "string" && value.length > 1) ||
      (value !== null && typeof value === "object" && Object.keys(value).length > 0);
    if (head.length + whole.length <= budget || !splittable) return item(key === undefined ? "e" : "m", head + whole);
    if (typeof value === "string") {
      op(keyed("s", key));
      const chars = [...value];
      for (let i = 0; i < chars.length; i += Math.max(1, budget >> 2))
        op(`["t",${JSON.stringify(chars.slice(i, i + Math.max(1, budget >> 2)).join(""))}]`);
    } else if (Array.isArray(value)) {
      op(keyed("a", key));
      for (const e of value) put(e);
    } else {
      op(keyed("o", key));
      const record = value as Record<string, unknown>;
      for (const k of Object.keys(record)) put(record[k], k);
    }
    op('["c"]');
  };
  const message = JSON.parse(text) as Record<string, unknown>;
  op('["o"]');
  for (const k of Object.keys(message)) put(message[k], k);
  op('["c"]');
  closeRun();
  return pieces.map((ops, index) => `[${token},${index}${ops.map((o) => "," + o).join("")}]`);
}

// Every piece in a task of its own, tasks run when the test says.
function stepwise(): PieceScheduling & { tasks: (() => void)[] } {
  const tasks: (() => void)[] = [];
  return { tasks, later: (task) => tasks.push(task), yieldNow: () => true };
}

function runAll(s: { tasks: (() => void)[] }): number {
  let ran = 0;
  while (s.tasks.length > 0) {
    s.tasks.shift()?.();
    ran += 1;
  }
  return ran;
}

function build(pieces: string[]): unknown[] {
  const got: unknown[] = [];
  const s = stepwise();
  const assembler = pieceAssembler((m) => got.push(m), s);
  for (const p of pieces) assembler.add(p);
  runAll(s);
  return got;
}

const chinese = '案件材料abc\u00e9\u2028😀"\\\n\t\u0001</script>';
const board = {
  cases: Array.from({ length: 300 }, (_, i) => ({
    party_id: `P${i}`,
    name: `债务人${i}`,
    amount: i * 1.5,
    ok: i % 2 === 0,
    tags: [],
  })),
  tables: { 合同: Array.from({ length: 40 }, (_, i) => [i, `行${i}`, null]), totals: { cases: 300, failed: 0 } },
};
let deep: unknown = "bottom";
for (let i = 0; i < 60; i++) deep = i % 2 ? { [`k${i}`]: deep, pad: "x".repeat(30) } : [deep, i];

describe("a reply in pieces", () => {
  it.each([
    ["a dashboard of many cases", { id: 4, ok: true, value: board }, 400],
    ["the same with pieces of a few members", { id: 4, ok: true, value: board }, 60],
    ["a long string of every kind of character", { id: 5, ok: true, value: chinese.repeat(200) }, 90],
    ["deep nesting", { id: 6, ok: true, value: deep }, 80],
    [
      "keys JSON.parse orders and one it must not treat as a prototype",
      JSON.parse(`{"id":7,"ok":true,"value":{"b":1,"10":2,"2":3,"a":{"__proto__":{"x":1},"y":"${"z".repeat(200)}"}}}`),
      70,
    ],
    [
      "scalars, empty containers and numbers",
      { id: 8, ok: true, value: [0, -1.5e-7, 1e21, true, false, null, "", [], {}, [[]], { e: {} }] },
      40,
    ],
    ["a long failure", { error: "失败原因".repeat(500), id: 9, ok: false }, 100],
    ["a value that fits one piece", { id: 10, ok: true, value: { a: [1, 2, 3] } }, 10_000],
  ])("%s builds what JSON.parse of the whole text gives", (_what, message, budget) => {
    const text = JSON.stringify(message);
    const pieces = piecesOf(text, 77, budget);
    const [got] = build(pieces);
    const whole: unknown = JSON.parse(text);
    expect(got).toStrictEqual(whole);
    // Key order and own members ("__proto__" above) are what JSON.stringify shows.
    expect(JSON.stringify(got)).toBe(JSON.stringify(whole));
  });

  it("parses one piece per task and answers only with the last", () => {
    const pieces = piecesOf(JSON.stringify({ id: 1, ok: true, value: board }), 3, 200);
    expect(pieces.length).toBeGreaterThan(5);
    const got: unknown[] = [];
    const s = stepwise();
    const assembler = pieceAssembler((m) => got.push(m), s);
    for (const p of pieces) assembler.add(p);
    for (let i = 0; i < pieces.length - 1; i++) {
      s.tasks.shift()?.();
      expect(got).toHaveLength(0);
    }
    expect(runAll(s)).toBe(1);
    expect(got).toHaveLength(1);
  });

  it("takes pieces already read and pieces as text alike, in the order they come", () => {
    const message = { id: 11, ok: true, value: board };
    const pieces = piecesOf(JSON.stringify(message), 12, 150);
    expect(pieces.length).toBeGreaterThan(4);
    const got: unknown[] = [];
    const s = stepwise();
    const assembler = pieceAssembler((m) => got.push(m), s);
    pieces.forEach((p, i) => (i % 3 === 1 ? assembler.add(p) : assembler.addParsed(JSON.parse(p) as unknown[])));
    runAll(s);
    expect(got).toStrictEqual([message]);
  });

  it("keeps several tokens apart, waits for a piece that comes late, and drops a message it cannot read", () => {
    const a = piecesOf(JSON.stringify({ id: 1, ok: true, value: board.tables }), 1, 100);
    const b = piecesOf(JSON.stringify({ id: 2, ok: true, value: board.cases.slice(0, 20) }), 2, 100);
    const broken = piecesOf(JSON.stringify({ id: 3, ok: true, value: board.cases.slice(0, 20) }), 3, 100);
    broken[1] = broken[1].replace('["e",[', '["m",[');
    const mixed = [b[1], a[0], b[0], ...broken, a[1], ...b.slice(2), "not json", ...a.slice(2)];
    expect(build(mixed)).toStrictEqual([
      { id: 2, ok: true, value: board.cases.slice(0, 20) },
      { id: 1, ok: true, value: board.tables },
    ]);
  });
});
