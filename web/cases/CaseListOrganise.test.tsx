import { fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CaseRow } from "../app";
import { fake, type Args } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { settle } from "../app/testing/until";
import { CaseList, type CaseListProps } from "./CaseList";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

const FOLDERS = ["张三_HT1", "李四_HT2", "王五_HT3"];
const CASES: CaseRow[] = [
  { name: "张三", party_id: "P1" },
  { name: "李四", party_id: "P2" },
  { name: "王五", party_id: "P3" },
];

beforeEach(() => {
  fake.on("caselist_list_aliases", { ok: true, aliases: { 李四_HT2: "李四（重点）" } });
});

function show(batch: string | null = "B") {
  const props: CaseListProps = {
    folders: FOLDERS,
    cases: CASES,
    selectedFolder: null,
    onSelect: vi.fn(),
    hasBatch: batch !== null,
    batch,
    checkedFolders: new Set(),
    onChanged: vi.fn(),
  };
  return renderInFrame(<CaseList {...props} />);
}

const labels = () => [...document.querySelectorAll(".case-row-label")].map((l) => l.textContent);

async function ask(reply: unknown) {
  fake.on("fileops_chat", reply);
  fireEvent.click(screen.getByRole("button", { name: "💬 对话整理" }));
  fireEvent.change(screen.getByLabelText("整理需求"), { target: { value: "请求" } });
  fireEvent.keyDown(screen.getByLabelText("整理需求"), { key: "Enter" });
  await settle();
}

describe("the organiser of the case list", () => {
  it("is offered only with a batch", async () => {
    show(null);
    expect(screen.queryByRole("button", { name: "💬 对话整理" })).toBeNull();
  });

  it("narrows, sorts and labels the list through its operations", async () => {
    fake.on("caselist_save_alias", (a: Args) => ({
      ok: true,
      aliases: { 李四_HT2: "李四（重点）", [String(a.folder)]: a.label },
    }));
    show();
    await settle();
    await ask({
      ok: true,
      reply: "好",
      operations: [
        { 域: "列表", type: "改名", target: "王五", value: "重点-王五" },
        { 域: "列表", type: "排序", key: "姓名", order: "降序" },
      ],
    });
    expect(fake.callsOf("caselist_save_alias")).toEqual([{ batch: "B", folder: "王五_HT3", label: "重点-王五" }]);
    expect(screen.getByText("排序:姓名↓")).toBeInTheDocument();
    expect(labels()).toContain("重点-王五");
    expect(screen.getByTitle("原名：王五_HT3")).toHaveTextContent("重点-王五");
  });

  it("shows a refused alias save as a warning and keeps the labels", async () => {
    fake.on("caselist_save_alias", { ok: false, error: "批次不存在" });
    show();
    await settle();
    await ask({ ok: true, reply: "好", operations: [{ 域: "列表", type: "改名", target: "王五", value: "x" }] });
    expect(screen.getByText("⚠ 别名保存失败：批次不存在")).toBeInTheDocument();
    expect(labels()).toContain("李四（重点）");
  });
});
