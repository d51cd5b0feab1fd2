import { act, fireEvent } from "@testing-library/react";
import { createElement, memo } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fake } from "../app/testing/fakeBridge";
import { renderInFrame } from "../app/testing/frame";
import { CaseList, type CaseListProps } from "./CaseList";
import type { CaseListRowProps } from "./CaseListRow";
import { ROW_CHUNK, ROW_HEIGHT } from "./useRowWindow";

vi.mock("../app/bridge", () => import("../app/testing/fakeBridge"));

// The rows as drawn: a row is drawn again only when one of its inputs is another value.
const drawn = vi.hoisted(() => [] as string[]);
vi.mock("./CaseListRow", async (importOriginal) => {
  const real = await importOriginal<typeof import("./CaseListRow")>();
  const Counted = (props: CaseListRowProps) => {
    drawn.push(props.folder);
    return createElement(real.CaseListRow, props);
  };
  return { CaseListRow: memo(Counted) };
});

const FOLDERS = Array.from({ length: 10_000 }, (_, i) => `${String(i).padStart(5, "0")}_债务人${i}_HT${i}`);
const CASES = FOLDERS.map((_, i) => ({ name: `债务人${i}`, party_id: `P${i}`, has_index: i % 2 === 0 }));

beforeEach(() => {
  fake.on("caselist_list_aliases", { ok: true, aliases: {} });
  drawn.length = 0;
});

function show() {
  const props: CaseListProps = {
    folders: FOLDERS,
    cases: CASES,
    selectedFolder: FOLDERS[3],
    onSelect: vi.fn(),
    hasBatch: true,
    batch: "B",
    checkedFolders: new Set([FOLDERS[5]]),
    onCheckedChange: vi.fn(),
    onChanged: vi.fn(),
  };
  const frame = renderInFrame(<CaseList {...props} />);
  const body = frame.view.container.querySelector<HTMLElement>(".case-list-body")!;
  const scrollTo = (rows: number) => {
    Object.defineProperty(body, "scrollTop", { value: rows * ROW_HEIGHT, configurable: true });
    fireEvent.scroll(body);
  };
  return { ...frame, props, scrollTo };
}

const shownFolders = () =>
  [...document.querySelectorAll('[role="listitem"]')].map((r) => r.getAttribute("data-folder"));

describe("scrolling a case list of 10,000", () => {
  it("draws only the rows a step brings in, and none for a step within the rows drawn", () => {
    const { scrollTo } = show();
    const before = shownFolders();
    drawn.length = 0;

    scrollTo(10);
    const after = shownFolders();
    expect(drawn).toEqual(after.filter((f) => !before.includes(f)));
    expect(drawn.length).toBeGreaterThan(0);

    drawn.length = 0;
    scrollTo(11);
    expect(drawn).toEqual([]);
    expect(shownFolders()).toEqual(after);

    scrollTo(5000);
    const far = shownFolders();
    expect(far).toContain(FOLDERS[5000]);
    expect(far).toContain(FOLDERS[5022]);
    expect(far.length).toBeLessThan(200);
  });

  it("keeps the box as tall as all the rows and the rows drawn at their place in it", () => {
    const { scrollTo } = show();
    const rows = document.querySelector<HTMLElement>(".case-list-rows")!;
    const placed = () => {
      const spacer = rows.firstElementChild as HTMLElement;
      const first = FOLDERS.indexOf(shownFolders()[0]!);
      return { box: rows.style.height, spacer: spacer.style.height, at: `${first * ROW_HEIGHT}px` };
    };
    for (const to of [0, 10, 5000, 9990]) {
      scrollTo(to);
      const { box, spacer, at } = placed();
      expect(box).toBe(`${FOLDERS.length * ROW_HEIGHT}px`);
      expect(spacer).toBe(at);
    }
    expect(shownFolders()).toContain(FOLDERS[9999]);
  });

  it("draws no row again when the list is drawn again with the same inputs", () => {
    const { rerender, props } = show();
    drawn.length = 0;
    rerender(<CaseList {...props} />);
    expect(drawn).toEqual([]);
  });

  it("draws again only the rows whose tick or selection changed", () => {
    const { rerender, props } = show();
    drawn.length = 0;
    rerender(<CaseList {...props} selectedFolder={FOLDERS[4]} />);
    expect(drawn.sort()).toEqual([FOLDERS[3], FOLDERS[4]]);
  });

  it("draws one chunk first, and the rows beyond the box's edge once the box is measured", () => {
    const observed: (() => void)[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(private readonly callback: () => void) {}
        observe() {
          observed.push(this.callback);
        }
        disconnect() {}
      },
    );
    try {
      show();
      expect(shownFolders()).toEqual(FOLDERS.slice(0, ROW_CHUNK));
      const body = document.querySelector<HTMLElement>(".case-list-body")!;
      Object.defineProperty(body, "clientHeight", { value: 20 * ROW_HEIGHT, configurable: true });
      act(() => observed.forEach((measure) => measure()));
      expect(shownFolders()).toEqual(FOLDERS.slice(0, 2 * ROW_CHUNK));
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
