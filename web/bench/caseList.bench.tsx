// The time to draw the sidebar's case list for a small and a large batch.
// Run with `npm run bench`; it is not part of the tests.
import { cleanup } from "@testing-library/react";
import { bench, describe, vi } from "vitest";
import type { CaseRow } from "../app";
import { fake } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { CaseList } from "../cases";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const SURNAMES = "赵钱孙李周吴郑王冯陈褚卫蒋沈韩杨朱秦尤许何吕施张";

function batchOf(n: number) {
  const cases: CaseRow[] = [];
  const folders: string[] = [];
  for (let i = 0; i < n; i++) {
    const name = SURNAMES[i % SURNAMES.length] + "某" + i;
    cases.push({ name, party_id: "P" + String(i).padStart(12, "0"), has_index: i % 2 === 0, has_docx: i % 3 === 0 });
    folders.push(`${String(i + 1).padStart(5, "0")}_${name}_HT${2023000 + i}`);
  }
  return { cases, folders };
}

function drawOnce({ cases, folders }: ReturnType<typeof batchOf>) {
  const { view } = renderInFrame(
    <CaseList
      folders={folders}
      cases={cases}
      selectedFolder={null}
      onSelect={() => {}}
      hasBatch
      batch="基准批次"
      checkedFolders={new Set()}
      onCheckedChange={() => {}}
      onChanged={() => {}}
    />,
  );
  view.unmount();
  cleanup();
}

describe("case list, first draw", () => {
  fake.on("caselist_list_aliases", { aliases: {} });
  const small = batchOf(50);
  const large = batchOf(5000);
  bench("50 cases", () => drawOnce(small), { time: 2000 });
  bench("5000 cases", () => drawOnce(large), { time: 2000 });
});
