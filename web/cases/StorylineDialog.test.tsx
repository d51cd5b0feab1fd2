import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { fake, type Args } from "../app/testing/fakeBridge";
import { settle } from "../app/testing/until";
import { StorylineDialog, type StorylineDialogProps } from "./StorylineDialog";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

function show(over: Partial<StorylineDialogProps> = {}) {
  const props: StorylineDialogProps = {
    open: true,
    partyId: "P1",
    batch: "B",
    output: "/o",
    onClose: vi.fn(),
    ...over,
  };
  const view = render(<StorylineDialog {...props} />);
  return {
    props,
    rerender: (next: Partial<StorylineDialogProps>) => view.rerender(<StorylineDialog {...props} {...next} />),
  };
}

const dialog = () => screen.queryByTestId("storyline-dialog");
const overlay = () => dialog()!.parentElement!;

describe("StorylineDialog", () => {
  it.each([[{ open: false }], [{ partyId: null }]])("draws nothing with %j", async (over) => {
    fake.on("read_storyline", "# 故事");
    show(over);
    await settle();
    expect(dialog()).toBeNull();
    expect(fake.count("read_storyline")).toBe(0);
  });

  it("reads the storyline of the case and shows it as plain text", async () => {
    fake.on("read_storyline", "# 故事线\n\n- **借款** 1 元");
    show();
    await settle();
    expect(fake.callsOf("read_storyline")).toEqual([{ partyId: "P1", output: "/o" }]);
    const text = document.querySelector("pre.storyline-text")!;
    expect(text.textContent).toBe("# 故事线\n\n- **借款** 1 元");
    expect(screen.getByRole("button", { name: "重新生成" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "案件故事线" })).toBeInTheDocument();
  });

  it("offers to generate a missing storyline, and shows it once generated", async () => {
    let written = false;
    fake
      .on("read_storyline", () => {
        if (!written) throw "读 storyline.md 失败: No such file or directory";
        return "新的故事线";
      })
      .on("run_storyline", () => {
        written = true;
        return { ok: true };
      });
    show();
    await settle();
    expect(screen.getByText("尚未生成故事线")).toHaveClass("empty");
    expect(screen.queryByText(/No such file/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "生成故事线" }));
    await settle();
    expect(fake.callsOf("run_storyline")).toEqual([{ partyId: "P1", batch: "B" }]);
    expect(document.querySelector("pre")!.textContent).toBe("新的故事线");
  });

  it("holds the dialog while generating: buttons, close mark and backdrop", async () => {
    fake.on("read_storyline", "旧的");
    const held = fake.hold("run_storyline");
    const { props } = show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "重新生成" }));
    expect(screen.getByRole("button", { name: "生成中…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "关闭" })).toBeDisabled();
    fireEvent.click(overlay());
    expect(props.onClose).not.toHaveBeenCalled();
    held.resolve({ ok: true });
    await settle();
    fireEvent.click(dialog()!);
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.click(overlay());
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a failed run", () => fake.fail("run_storyline", "atoms.storyline: 案件不存在"), "atoms.storyline: 案件不存在"],
    ["a run answering ok false", () => fake.on("run_storyline", { ok: false, error: "缺少质检结果" }), "缺少质检结果"],
    ["a run answering ok false without a text", () => fake.on("run_storyline", { ok: false }), "生成失败"],
  ])("shows %s as the error, without a text", async (_, script, error) => {
    fake.fail("read_storyline", "读 storyline.md 失败: 没有那个文件");
    script();
    show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "生成故事线" }));
    await settle();
    expect(screen.getByText(error)).toHaveClass("onboard-err");
    expect(fake.count("read_storyline")).toBe(1);
    expect(screen.getByRole("button", { name: "生成故事线" })).toBeEnabled();
  });

  it("keeps an older storyline on a failed generation and shows no error", async () => {
    fake.on("read_storyline", "旧的").fail("run_storyline", "atoms.storyline 退出码 1");
    show();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "重新生成" }));
    await settle();
    expect(document.querySelector("pre")!.textContent).toBe("旧的");
    expect(screen.queryByText(/退出码/)).toBeNull();
  });

  it("reads anew on every opening and for another case", async () => {
    fake.on("read_storyline", (a: Args) => `故事 ${String(a.partyId)}`);
    const { rerender } = show();
    await settle();
    rerender({ partyId: "P2" });
    await settle();
    expect(document.querySelector("pre")!.textContent).toBe("故事 P2");
    rerender({ open: false, partyId: "P2" });
    rerender({ open: true, partyId: "P2" });
    await settle();
    expect(fake.callsOf("read_storyline").map((a) => a.partyId)).toEqual(["P1", "P2", "P2"]);
  });
});
