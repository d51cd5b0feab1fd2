// The parties record as the editor sees it: three sections of flat entries,
// the fields it shows for each, and the pure edits it makes. Fields it does
// not show, and keys beside the three sections, travel back unchanged.
import { isRecord } from "../app";
import type { PartiesRecord, PartyEntry } from "./types";

export interface FieldSpec {
  key: string;
  /** A choice list instead of a text box. */
  choices?: readonly string[];
}

export const PLAINTIFF_FIELDS: readonly FieldSpec[] = [
  { key: "类型", choices: ["法人", "自然人"] },
  { key: "名称" },
  { key: "证件号" },
  { key: "地址" },
  { key: "法人姓名" },
  { key: "法人身份证号" },
  { key: "法人职位" },
  { key: "法人电话" },
];

export const DEFENDANT_FIELDS: readonly FieldSpec[] = [
  { key: "类型", choices: ["自然人", "法人"] },
  { key: "名称" },
  { key: "证件号" },
  { key: "电话" },
  { key: "地址" },
];

/** The agents' `被代理人` is edited with check boxes, apart from these. */
export const AGENT_FIELDS: readonly FieldSpec[] = [{ key: "类型" }, { key: "姓名" }, { key: "电话" }];

export type Section = "原告" | "被告" | "代理人";

export const SECTIONS: readonly { key: Section; fields: readonly FieldSpec[] }[] = [
  { key: "原告", fields: PLAINTIFF_FIELDS },
  { key: "被告", fields: DEFENDANT_FIELDS },
  { key: "代理人", fields: AGENT_FIELDS },
];

/** The text form of a field value: nothing for null, a list joined by "、". */
export function joinList(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (Array.isArray(value)) return value.map(joinList).join("、");
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

/** The options of a choice field: the entry's own value first when the choices lack it. */
export function optionsFor(field: FieldSpec, value: unknown): string[] {
  const choices = [...(field.choices ?? [])];
  const current = joinList(value);
  return current !== "" && !choices.includes(current) ? [current, ...choices] : choices;
}

export function newEntry(section: Section): PartyEntry {
  switch (section) {
    case "原告":
      return { 类型: "法人", 名称: "" };
    case "被告":
      return { 类型: "自然人", 名称: "" };
    case "代理人":
      return { 类型: "执业律师", 姓名: "", 电话: "", 被代理人: [] };
  }
}

/** The entries of a section; a missing or broken section counts as empty. */
export function entriesOf(record: PartiesRecord, section: Section): PartyEntry[] {
  const list = record[section];
  return Array.isArray(list) ? list.filter(isRecord) : [];
}

/** The first plaintiff and the first defendant are the main parties. */
export function isMainParty(section: Section, index: number): boolean {
  return index === 0 && section !== "代理人";
}

/** The names an agent may represent: every non-empty plaintiff name, in order. */
export function plaintiffNames(record: PartiesRecord): string[] {
  return entriesOf(record, "原告")
    .map((p) => joinList(p.名称))
    .filter((name) => name !== "");
}

export function represented(agent: PartyEntry): string[] {
  const list = agent.被代理人;
  return Array.isArray(list) ? list.map(joinList) : [];
}

function withSection(record: PartiesRecord, section: Section, entries: PartyEntry[]): PartiesRecord {
  return { ...record, [section]: entries };
}

export function setField(
  record: PartiesRecord,
  section: Section,
  index: number,
  key: string,
  value: string,
): PartiesRecord {
  return withSection(
    record,
    section,
    entriesOf(record, section).map((e, i) => (i === index ? { ...e, [key]: value } : e)),
  );
}

export function addEntry(record: PartiesRecord, section: Section): PartiesRecord {
  return withSection(record, section, [...entriesOf(record, section), newEntry(section)]);
}

/** Removes an entry; the main parties stay. */
export function removeEntry(record: PartiesRecord, section: Section, index: number): PartiesRecord {
  if (isMainParty(section, index)) return record;
  return withSection(
    record,
    section,
    entriesOf(record, section).filter((_, i) => i !== index),
  );
}

/** Ticks (adds at the end) or unticks (removes) a plaintiff for an agent. */
export function toggleRepresented(record: PartiesRecord, index: number, name: string, on: boolean): PartiesRecord {
  return withSection(
    record,
    "代理人",
    entriesOf(record, "代理人").map((agent, i) => {
      if (i !== index) return agent;
      const now = represented(agent).filter((n) => n !== name);
      return { ...agent, 被代理人: on ? [...now, name] : now };
    }),
  );
}
