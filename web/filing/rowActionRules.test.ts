import { describe, expect, it } from "vitest";
import type { FilingAction } from "./filingRules";
import { rowActionDisabled, rowActionRunning, type RowActionContext } from "./rowActionRules";

const ALL: FilingAction[] = ["resume", "confirmSubmit", "sync", "view", "del", "withdraw"];
const enabled = (ctx: RowActionContext, folder: string, partyId: string) =>
  ALL.filter((a) => !rowActionDisabled(ctx, a, folder, partyId));

describe("row actions", () => {
  it.each<[string, RowActionContext, string, string, FilingAction[]]>([
    ["idle", { inProgress: null, filingActive: false, previewPartyId: null }, "f1", "P1", ALL],
    ["a filing run: nothing", { inProgress: null, filingActive: true, previewPartyId: null }, "f1", "P1", []],
    [
      "a filing run: only the waiting case's ✓",
      { inProgress: null, filingActive: true, previewPartyId: "P1" },
      "f1",
      "P1",
      ["confirmSubmit"],
    ],
    [
      "a filing run, another case waits",
      { inProgress: null, filingActive: true, previewPartyId: "P2" },
      "f1",
      "P1",
      [],
    ],
    [
      "a sync of this row: only its own button",
      { inProgress: { folder: "f1", kind: "sync" }, filingActive: false, previewPartyId: null },
      "f1",
      "P1",
      ["sync"],
    ],
    [
      "a sync of another row: nothing",
      { inProgress: { folder: "f2", kind: "sync" }, filingActive: false, previewPartyId: "P1" },
      "f1",
      "P1",
      [],
    ],
    [
      "a delete of this row",
      { inProgress: { folder: "f1", kind: "delete" }, filingActive: false, previewPartyId: null },
      "f1",
      "P1",
      ["del"],
    ],
  ])("%s", (_, ctx, folder, partyId, expected) => {
    expect(enabled(ctx, folder, partyId)).toEqual(expected);
  });

  it("only the site action under way shows as running, and never resume or confirm", () => {
    const ctx: RowActionContext = {
      inProgress: { folder: "f1", kind: "withdraw" },
      filingActive: false,
      previewPartyId: null,
    };
    expect(ALL.filter((a) => rowActionRunning(ctx, a, "f1"))).toEqual(["withdraw"]);
    expect(ALL.filter((a) => rowActionRunning(ctx, a, "f2"))).toEqual([]);
  });
});
