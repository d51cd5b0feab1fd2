import { fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake, type Args } from "../../app/testing/fakeBridge";
import { renderInFrame } from "../../app/testing/frame";
import { settle, until } from "../../app/testing/until";
import { layoutProps } from "../testing/layoutProps";
import { MainLayout } from "./MainLayout";

vi.mock("../../app/bridge", () => import("../../app/testing/fakeBridge"));

const PROPS = layoutProps();

let onboarded = false;

/** The console lines written to a batch's log, as [content, variant]. */
const logged = (batch: string) =>
  fake
    .callsOf("console_append")
    .filter((a) => a.batch === batch)
    .flatMap((a) => JSON.parse(String(a.linesJson)) as { content: string; variant: string }[])
    .map((l) => [l.content, l.variant]);

beforeEach(() => {
  onboarded = false;
  fake
    .on("list_batches", () => ({
      ok: true,
      batches: [{ name: "示例批次", output_dir: "/o" }, ...(onboarded ? [{ name: "新批次", output_dir: "/o2" }] : [])],
    }))
    .on("batch_progress_stats", { case_count: 0, steps: {} })
    .on("inspect_dashboard", (a: Args) => ({ cases: a.output === "/o2" ? [{ name: "甲", party_id: "P9" }] : [] }))
    .on("list_cases", ["甲_HT9"])
    .on("pipeline_run_record", null)
    .on("caselist_list_aliases", { aliases: {} })
    .on("console_tail", [])
    .on("console_append", null)
    .on("plugin:window|set_title", null)
    .on("list_profiles", { ok: true, profiles: [] })
    .on("plugin:dialog|open", (a: Args) => ((a.options as { directory?: boolean }).directory ? "/c" : "/t.xlsx"))
    .on("run_onboard", () => {
      onboarded = true;
      return { ok: true, batch_name: "新批次" };
    });
});

describe("the onboarding wizard in the layout", () => {
  it("opens from the case list without a batch, and ends in the new batch's tab", async () => {
    const { probe } = renderInFrame(<MainLayout {...PROPS} />);
    await settle();
    expect(screen.queryByTestId("onboard-wizard")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "接入资产包" }));
    // The wizard's code loads when it is first opened.
    await until(() => expect(screen.getByRole("heading", { name: "自动接入资产包" })).toBeInTheDocument());

    fireEvent.change(screen.getByLabelText("资产包名（生成 profiles/<名>.yaml）"), { target: { value: "新包" } });
    fireEvent.change(screen.getByLabelText("批次名（缺省同资产包名）"), { target: { value: "新批次" } });
    fireEvent.click(screen.getByRole("button", { name: "选台账 xlsx" }));
    fireEvent.click(screen.getByRole("button", { name: "选案件目录" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "开始接入" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "切换到该批次" }));
    await settle();

    expect(screen.queryByTestId("onboard-wizard")).toBeNull();
    expect(probe.batch.batches.map((b) => b.name)).toEqual(["示例批次", "新批次"]);
    expect(probe.tabs.active).toMatchObject({ kind: "batch", batchName: "新批次" });
    expect(probe.batch.currentBatch).toBe("新批次");
    expect(screen.getByText("甲_HT9")).toBeInTheDocument();
    expect(probe.console.activeBatch).toBe("新批次");
    await until(() => expect(logged("新批次")).toContainEqual(["资产包接入完成，已切换到批次：新批次", "success"]));
  });

  it("still switches when the batch list cannot be reloaded, and says so", async () => {
    const { probe } = renderInFrame(<MainLayout {...PROPS} />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "接入资产包" }));
    fireEvent.change(screen.getByLabelText("资产包名（生成 profiles/<名>.yaml）"), { target: { value: "新批次" } });
    fireEvent.click(screen.getByRole("button", { name: "选台账 xlsx" }));
    fireEvent.click(screen.getByRole("button", { name: "选案件目录" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "开始接入" }));
    await settle();
    fake.fail("list_batches", "atoms.batch 无 RESULT 行");
    fireEvent.click(screen.getByRole("button", { name: "切换到该批次" }));
    await settle();
    expect(probe.tabs.active).toMatchObject({ kind: "batch", batchName: "新批次" });
    await until(() =>
      expect(logged("新批次")).toEqual([
        ["[listBatches] atoms.batch 无 RESULT 行", "error"],
        ["资产包接入完成，已切换到批次：新批次", "success"],
      ]),
    );
  });
});
