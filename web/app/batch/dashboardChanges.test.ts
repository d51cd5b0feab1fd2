import { describe, expect, it } from "vitest";
import { dashboardAfter, wholeDashboard, type HeldDashboard } from "./dashboardChanges";
import type { CaseRow, Dashboard } from "./types";

const zhang: CaseRow = { name: "张三", party_id: "P1", has_docx: false };
const li: CaseRow = { name: "李四", party_id: "P2", has_docx: false };
const wang: CaseRow = { name: "王五", party_id: "P3", has_docx: true };
const liDone: CaseRow = { ...li, has_docx: true };
const basic = (id: string) => ({ 案件识别码: id, 被告名称: id });

const start: Dashboard = {
  ok: true,
  cases: [zhang, li],
  tables: { basic: [basic("P1"), basic("P2")], element: [basic("P1")], case: [] },
  config: { cases_dir: "/c" },
  totals: { cases: 2 },
};

// Each step: the edit the back end sends and the whole dashboard read at that moment.
const steps: { what: string; changes: unknown; whole: Dashboard }[] = [
  {
    what: "a case changed",
    changes: { keys: { cases: { length: 2, rows: [[1, liDone]] } } },
    whole: { ...start, cases: [zhang, liDone] },
  },
  {
    what: "a case added, with its table row and the totals",
    changes: {
      keys: {
        cases: { length: 3, rows: [[2, wang]] },
        tables: { keys: { basic: { length: 3, rows: [[2, basic("P3")]] } } },
        totals: { value: { cases: 3 } },
      },
    },
    whole: {
      ...start,
      cases: [zhang, liDone, wang],
      tables: { basic: [basic("P1"), basic("P2"), basic("P3")], element: [basic("P1")], case: [] },
      totals: { cases: 3 },
    },
  },
  {
    what: "cases reordered",
    changes: {
      keys: {
        cases: {
          length: 3,
          rows: [
            [0, wang],
            [2, zhang],
          ],
        },
      },
    },
    whole: {
      ...start,
      cases: [wang, liDone, zhang],
      tables: { basic: [basic("P1"), basic("P2"), basic("P3")], element: [basic("P1")], case: [] },
      totals: { cases: 3 },
    },
  },
  {
    what: "a case removed, a table gone",
    changes: {
      keys: {
        cases: { length: 2, rows: [[1, zhang]] },
        tables: { keys: { basic: { length: 2, rows: [] }, element: null } },
        totals: { value: { cases: 2 } },
      },
    },
    whole: {
      ...start,
      cases: [wang, zhang],
      tables: { basic: [basic("P1"), basic("P2")], case: [] },
      totals: { cases: 2 },
    },
  },
  {
    what: "the table back, the config changed, a new key",
    changes: {
      keys: {
        tables: { keys: { element: { value: [basic("P2")] } } },
        config: { keys: { cases_dir: { value: "/d" } } },
        batch: { value: "批" },
      },
    },
    whole: {
      ...start,
      batch: "批",
      cases: [wang, zhang],
      tables: { basic: [basic("P1"), basic("P2")], element: [basic("P2")], case: [] },
      config: { cases_dir: "/d" },
      totals: { cases: 2 },
    },
  },
  {
    what: "no case left, no totals",
    changes: { keys: { cases: { length: 0, rows: [] }, totals: null } },
    whole: {
      ok: true,
      batch: "批",
      cases: [],
      tables: { basic: [basic("P1"), basic("P2")], element: [basic("P2")], case: [] },
      config: { cases_dir: "/d" },
    },
  },
];

describe("a copy kept up by the changes", () => {
  it("equals the whole dashboard after every step, the steps in turn", () => {
    let held: HeldDashboard = wholeDashboard({ ...start, dashboard_version: "1" });
    expect(held).toEqual({ dashboard: start, version: "1" });
    steps.forEach((step, n) => {
      const version = String(n + 2);
      const before = structuredClone(held.dashboard);
      const next = dashboardAfter(held, { version, since: held.version, changes: step.changes });
      expect(next, step.what).not.toBeNull();
      expect(next!.dashboard, step.what).toEqual(step.whole);
      expect(next!.version).toBe(version);
      // The copy before is left as it was: the page's state is replaced, never changed.
      expect(held.dashboard, step.what).toEqual(before);
      held = next!;
    });
  });

  it("keeps what the changes leave alone, and the whole copy when nothing changed", () => {
    const held: HeldDashboard = { dashboard: start, version: "1" };
    const next = dashboardAfter(held, { version: "2", since: "1", changes: steps[0].changes })!;
    expect(next.dashboard.cases![0]).toBe(zhang);
    expect(next.dashboard.tables).toBe(start.tables);
    expect(next.dashboard.config).toBe(start.config);
    expect(dashboardAfter(held, { version: "2", since: "1", changes: null })).toEqual({
      dashboard: start,
      version: "2",
    });
    expect(dashboardAfter(held, { version: "2", since: "1", changes: null })!.dashboard).toBe(start);
  });

  it("takes a whole answer as the new copy, whatever it held", () => {
    const whole: Dashboard = { cases: [wang] };
    for (const version of ["1", null]) {
      expect(dashboardAfter({ dashboard: start, version }, { version: "9", dashboard: whole })).toEqual({
        dashboard: whole,
        version: "9",
      });
    }
  });

  it("keeps a key named like a property of every object as a key", () => {
    const held: HeldDashboard = { dashboard: start, version: "1" };
    const edit = JSON.parse('{"keys":{"__proto__":{"value":{"polluted":true}}}}') as unknown;
    const next = dashboardAfter(held, { version: "2", since: "1", changes: edit })!;
    expect(Object.getPrototypeOf(next.dashboard)).toBe(Object.prototype);
    expect(Object.keys(next.dashboard)).toContain("__proto__");
  });
});

describe("an answer that does not fit the copy", () => {
  const held: HeldDashboard = { dashboard: start, version: "1" };
  it.each<[string, unknown]>([
    ["no answer", null],
    ["no version", { since: "1", changes: null }],
    ["changes to another version", { version: "2", since: "0", changes: null }],
    ["changes with no since", { version: "2", changes: null }],
    ["a whole answer that is no object", { version: "2", dashboard: [1] }],
    ["an edit of no form", { version: "2", since: "1", changes: { cases: [] } }],
    ["rows of what is no list", { version: "2", since: "1", changes: { keys: { config: { length: 0, rows: [] } } } }],
    ["keys of what is no object", { version: "2", since: "1", changes: { keys: { cases: { keys: {} } } } }],
    [
      "a row past the new length",
      { version: "2", since: "1", changes: { keys: { cases: { length: 2, rows: [[2, wang]] } } } },
    ],
    [
      "a new length with rows missing",
      { version: "2", since: "1", changes: { keys: { cases: { length: 4, rows: [[2, wang]] } } } },
    ],
    [
      "a row at no position",
      { version: "2", since: "1", changes: { keys: { cases: { length: 2, rows: [["0", wang]] } } } },
    ],
    [
      "a length that is no count",
      { version: "2", since: "1", changes: { keys: { cases: { length: 1.5, rows: [] } } } },
    ],
    ["the top replaced by no object", { version: "2", since: "1", changes: { value: "x" } }],
  ])("%s gives no copy", (_what, answer) => {
    expect(dashboardAfter(held, answer)).toBeNull();
  });

  it("held without a version takes only a whole answer", () => {
    expect(
      dashboardAfter({ dashboard: start, version: null }, { version: "2", since: null, changes: null }),
    ).toBeNull();
  });
});

describe("a whole inspect_dashboard answer", () => {
  it.each<[string, Dashboard, HeldDashboard]>([
    ["with its version", { cases: [], dashboard_version: "5" }, { dashboard: { cases: [] }, version: "5" }],
    ["without one", { cases: [] }, { dashboard: { cases: [] }, version: null }],
    [
      "with one that is no text",
      { cases: [], dashboard_version: 5 },
      { dashboard: { cases: [], dashboard_version: 5 }, version: null },
    ],
  ])("%s", (_what, answer, held) => {
    expect(wholeDashboard(answer)).toEqual(held);
  });
});
