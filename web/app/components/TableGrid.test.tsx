import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { TableGrid } from "./TableGrid";

const headers = () => screen.getAllByRole("columnheader").map((h) => h.textContent);
const cells = () =>
  screen
    .getAllByRole("row")
    .slice(1)
    .map((r) => [...r.querySelectorAll("td")].map((c) => c.textContent));

describe("TableGrid", () => {
  it.each([
    ["with a title", "基本信息"],
    ["without a title", ""],
  ])("shows only the empty line for no rows, %s", (_what, title) => {
    const { container } = render(<TableGrid rows={[]} title={title} />);
    expect(container.textContent).toBe("无数据（先运行 extract）");
    expect(container.querySelector(".empty")).not.toBeNull();
  });

  it("takes its columns from the first row's keys in the order they came, not sorted", () => {
    const rows = JSON.parse(
      '[{"姓名":"张三","案件识别码":"P1","金额":0},{"案件识别码":"P2","姓名":"李四","备注":"x"}]',
    );
    render(<TableGrid rows={rows} title="" />);
    expect(headers()).toEqual(["姓名", "案件识别码", "金额"]);
    expect(cells()).toEqual([
      ["张三", "P1", "0"],
      ["李四", "P2", ""],
    ]);
  });

  it("shows null and missing values empty, numbers and flags as written", () => {
    render(<TableGrid rows={[{ a: null, b: 0, c: false, d: 1.5, e: "t" }, { e: true }]} title="" />);
    expect(cells()).toEqual([
      ["", "0", "false", "1.5", "t"],
      ["", "", "", "", "true"],
    ]);
  });

  it("titles the table with the row count, no blank before the bracket", () => {
    render(<TableGrid rows={[{ a: 1 }, { a: 2 }, { a: 3 }]} title="诉讼案件" />);
    expect(screen.getByText("诉讼案件（3 行）")).toHaveClass("table-grid-title");
  });

  it("has no title line for an empty title", () => {
    const { container } = render(<TableGrid rows={[{ a: 1 }]} title="" />);
    expect(container.querySelector(".table-grid-title")).toBeNull();
    expect(container.querySelector(".table-grid .table-scroll table")).not.toBeNull();
  });
});
