import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState, type ComponentProps } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { tabStops, tabTarget } from "./dialogKeys";
import { ModalFrame } from "./ModalFrame";

type FrameProps = Omit<ComponentProps<typeof ModalFrame>, "title" | "children">;

afterEach(cleanup);

const card = () => screen.getByRole("dialog");
const active = () => document.activeElement;
const press = (key: string, init: KeyboardEventInit = {}) =>
  fireEvent.keyDown(document.activeElement ?? document.body, { key, ...init });
const overlay = () => card().parentElement as HTMLElement;
const closeMark = () => screen.queryByRole("button", { name: "关闭" });

/** A dialog with two buttons, opened by a button of the page behind it. */
function Page({ frame, fields = false }: { frame: FrameProps; fields?: boolean }) {
  const [shown, setShown] = useState(false);
  const close = frame.onClose
    ? () => {
        frame.onClose?.();
        setShown(false);
      }
    : undefined;
  return (
    <>
      <button type="button" onClick={() => setShown(true)}>
        打开
      </button>
      <button type="button">背后</button>
      {shown && (
        <ModalFrame title="对话框" {...frame} onClose={close}>
          {fields && <input aria-label="名称" />}
          <button type="button">确定</button>
          <button type="button" onClick={close}>
            取消
          </button>
        </ModalFrame>
      )}
    </>
  );
}

function open(frame: FrameProps, fields = false) {
  render(<Page frame={frame} fields={fields} />);
  const opener = screen.getByRole("button", { name: "打开" });
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

describe("ModalFrame: what closes it", () => {
  // [case, frame, Escape closes, a click beside the card closes, close mark]
  it.each<[string, Omit<FrameProps, "onClose">, boolean, boolean, string | null]>([
    ["a close mark", {}, true, true, "×"],
    ["a close mark while busy", { closeDisabled: true }, false, false, "×"],
    ["the ✕ of a card the backdrop leaves open", { closeMark: "✕", backdropCloses: false }, true, false, "✕"],
    ["its own 取消 as the only way out", { closeMark: false }, true, true, null],
    ["only its buttons", { buttonsOnly: true }, false, false, "×"],
  ])("%s", (_, frame, byEscape, byBackdrop, mark) => {
    const onClose = vi.fn();
    const opener = open({ ...frame, onClose });
    expect(closeMark()?.textContent ?? null).toBe(mark);

    press("Escape");
    expect(onClose).toHaveBeenCalledTimes(byEscape ? 1 : 0);
    if (byEscape) fireEvent.click(opener);

    fireEvent.click(overlay());
    expect(onClose).toHaveBeenCalledTimes((byEscape ? 1 : 0) + (byBackdrop ? 1 : 0));
    expect(screen.queryByRole("dialog") === null).toBe(byBackdrop);
  });

  it("without a close, neither Escape nor a click beside the card does anything", () => {
    open({});
    expect(closeMark()).toBeNull();
    press("Escape");
    fireEvent.click(overlay());
    expect(card()).toBeInTheDocument();
  });

  it("leaves Escape alone while a field inside has handled it", () => {
    const onClose = vi.fn();
    render(
      <ModalFrame title="对话框" onClose={onClose}>
        <input aria-label="名称" onKeyDown={(e) => e.key === "Escape" && e.preventDefault()} />
      </ModalFrame>,
    );
    press("Escape");
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("ModalFrame: the focus", () => {
  it.each([
    ["the first field of a dialog with one", true, "名称"],
    ["the card of a dialog with only buttons", false, null],
  ])("goes on opening to %s", (_, fields, name) => {
    open({ onClose: () => {} }, fields);
    expect(active()).toBe(name ? screen.getByRole("textbox", { name }) : card());
  });

  it("stays on a field that took it itself", () => {
    render(
      <ModalFrame title="对话框">
        <input aria-label="甲" />
        <input aria-label="乙" autoFocus />
      </ModalFrame>,
    );
    expect(active()).toBe(screen.getByRole("textbox", { name: "乙" }));
  });

  // [case, where the focus is, Shift, where Tab takes it]
  it.each([
    ["Tab from the last control", "取消", false, "关闭"],
    ["Shift+Tab from the first control", "关闭", true, "取消"],
    ["Tab from the card", "card", false, "关闭"],
    ["Shift+Tab from the card", "card", true, "取消"],
  ])("%s goes round inside the card", (_, from, shift, to) => {
    open({ onClose: () => {} });
    if (from !== "card") screen.getByRole("button", { name: from }).focus();
    const key = press("Tab", { shiftKey: shift });
    expect(key).toBe(false);
    expect(active()).toBe(screen.getByRole("button", { name: to }));
  });

  it("lets the browser take a step between two controls inside", () => {
    open({ onClose: () => {} });
    screen.getByRole("button", { name: "确定" }).focus();
    expect(press("Tab")).toBe(true);
  });

  it("is brought back into the card when something behind takes it", () => {
    open({ onClose: () => {} });
    screen.getByRole("button", { name: "背后" }).focus();
    expect(card().contains(active())).toBe(true);
  });

  it.each([
    ["the close mark", () => fireEvent.click(closeMark()!)],
    ["Escape", () => press("Escape")],
    ["its own button", () => fireEvent.click(screen.getByRole("button", { name: "取消" }))],
  ])("goes back to the opener when %s closes the dialog", (_, close) => {
    const opener = open({ onClose: () => {} });
    close();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(active()).toBe(opener);
  });

  it("with a dialog over a dialog: the top one hears the keys, and hands the focus back to the one below", () => {
    function Stacked() {
      const [inner, setInner] = useState(false);
      return (
        <ModalFrame title="下层" onClose={outerClose}>
          <button type="button" onClick={() => setInner(true)}>
            详情
          </button>
          {inner && (
            <ModalFrame title="上层" onClose={() => setInner(false)}>
              <button type="button">好</button>
            </ModalFrame>
          )}
        </ModalFrame>
      );
    }
    const outerClose = vi.fn();
    render(<Stacked />);
    const details = screen.getByRole("button", { name: "详情" });
    details.focus();
    fireEvent.click(details);
    const top = screen.getByRole("dialog", { name: "上层" });
    expect(active()).toBe(top);
    press("Tab");
    expect(top.contains(active())).toBe(true);
    press("Escape");
    expect(screen.queryByRole("dialog", { name: "上层" })).toBeNull();
    expect(outerClose).not.toHaveBeenCalled();
    expect(active()).toBe(details);
    press("Escape");
    expect(outerClose).toHaveBeenCalledTimes(1);
  });
});

describe("tabStops and tabTarget", () => {
  function cardOf(html: string): HTMLElement {
    const el = document.createElement("div");
    el.tabIndex = -1;
    el.innerHTML = html;
    document.body.append(el);
    return el;
  }

  it.each([
    [
      "buttons, fields and links",
      `<button id="a"></button><input id="b"><a id="c" href="#"></a><select id="d"></select>`,
      "a b c d",
    ],
    [
      "skips disabled, hidden and out-of-order elements",
      `<button id="a" disabled></button><input id="b" type="hidden"><div hidden><button id="c"></button></div><span tabindex="-1" id="d"></span><span tabindex="0" id="e"></span>`,
      "e",
    ],
    [
      "a radio group is one stop: its ticked button",
      `<input type="radio" name="g" id="a"><input type="radio" name="g" id="b" checked><input type="radio" name="h" id="c"><input type="radio" name="h" id="d">`,
      "b c",
    ],
    [
      "a closed section shows only its summary",
      `<details><summary id="a">更多</summary><button id="b"></button></details>`,
      "a",
    ],
  ])("%s", (_, html, ids) => {
    const el = cardOf(html);
    expect(
      tabStops(el)
        .map((s) => s.id)
        .join(" "),
    ).toBe(ids);
    el.remove();
  });

  // [case, stops, focused (index, or -1 outside), backwards, target (index, "card" or null)]
  it.each<[string, number, number, boolean, number | "card" | null]>([
    ["forward from the last goes to the first", 3, 2, false, 0],
    ["backward from the first goes to the last", 3, 0, true, 2],
    ["forward in the middle is the browser's", 3, 1, false, null],
    ["backward in the middle is the browser's", 3, 1, true, null],
    ["forward from outside goes to the first", 3, -1, false, 0],
    ["backward from outside goes to the last", 3, -1, true, 2],
    ["a card without controls keeps it", 0, -1, false, "card"],
    ["one control keeps it", 1, 0, false, 0],
  ])("%s", (_, count, at, backwards, expected) => {
    const el = cardOf(Array.from({ length: count }, () => "<button></button>").join(""));
    const stops = tabStops(el);
    const target = tabTarget(stops, at < 0 ? document.body : stops[at]!, backwards, el);
    expect(target).toBe(expected === "card" ? el : expected === null ? null : stops[expected]);
    el.remove();
  });
});
