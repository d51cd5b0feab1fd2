import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { settle } from "../app/testing/until";
import { useCaseFile, type CaseFile } from "./useCaseFile";

type Read = (partyId: string, output: string) => Promise<string>;

function probe(read: Read) {
  const seen: { file: CaseFile<string> } = {} as never;
  function Probe({ partyId, output, ended }: { partyId: string | null; output: string; ended: number }) {
    seen.file = useCaseFile<string>("t", read, partyId, output, ended);
    return null;
  }
  const view = render(<Probe partyId="P1" output="/o" ended={0} />);
  const show = (partyId: string | null, output = "/o", ended = 0) =>
    view.rerender(<Probe partyId={partyId} output={output} ended={ended} />);
  return { seen, show };
}

describe("useCaseFile", () => {
  it("reads once for a case, and again when the case, the folder or the count of ended steps changes", async () => {
    const read = vi.fn((p: string, o: string) => Promise.resolve(`${p}@${o}`));
    const { seen, show } = probe(read);
    expect(seen.file).toMatchObject({ result: null, loading: true });
    await settle();
    expect(seen.file).toMatchObject({ result: "P1@/o", loading: false });
    show("P1");
    await settle();
    expect(read).toHaveBeenCalledTimes(1);

    const steps: [string, string, number, string][] = [
      ["P2", "/o", 0, "P2@/o"],
      ["P2", "/x", 0, "P2@/x"],
      ["P2", "/x", 1, "P2@/x"],
    ];
    for (const [partyId, output, ended, value] of steps) {
      show(partyId, output, ended);
      expect(seen.file.loading).toBe(true);
      expect(seen.file.result).toBeNull();
      await settle();
      expect(seen.file).toMatchObject({ result: value, loading: false });
    }
    expect(read).toHaveBeenCalledTimes(4);
  });

  it("treats a failed read as no data", async () => {
    const { seen } = probe(() => Promise.reject("读 checks.json 失败: 没有那个文件"));
    await settle();
    expect(seen.file).toMatchObject({ result: null, loading: false });
  });

  it("reads nothing without a case identifier", async () => {
    const read = vi.fn(() => Promise.resolve("x"));
    const { seen, show } = probe(read);
    show(null);
    await settle();
    expect(seen.file).toMatchObject({ result: null, loading: false });
    expect(read).toHaveBeenCalledTimes(1);
  });

  it("reads again on request, and drops an answer for a case no longer asked for", async () => {
    let answer!: (v: string) => void;
    const read = vi.fn((p: string) => (p === "P1" ? new Promise<string>((r) => (answer = r)) : Promise.resolve("P2")));
    const { seen, show } = probe(read);
    show("P2");
    await settle();
    act(() => answer("P1, too late"));
    await settle();
    expect(seen.file.result).toBe("P2");
    act(() => seen.file.reload());
    expect(seen.file.loading).toBe(true);
    await settle();
    expect(seen.file).toMatchObject({ result: "P2", loading: false });
    expect(read).toHaveBeenCalledTimes(3);
  });
});
