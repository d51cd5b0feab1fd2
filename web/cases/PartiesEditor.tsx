import { useCallback, useEffect } from "react";
import { answerKey, failureText, isRecord, refusalOf, useKeyedState } from "../app";
import { partiesGet, partiesSet } from "../app/api";
import {
  addEntry,
  entriesOf,
  isMainParty,
  joinList,
  optionsFor,
  plaintiffNames,
  removeEntry,
  represented,
  SECTIONS,
  setField,
  toggleRepresented,
  type FieldSpec,
  type Section,
} from "./partiesSchema";
import type { PartiesRecord, PartyEntry } from "./types";
import "./caseViews.css";

export interface PartiesEditorProps {
  batch: string;
  partyId: string;
  /** After a save: the host reloads what shows the parties (dashboard, tables). */
  onSaved: () => void;
}

interface Held {
  record: PartiesRecord | null;
  changed: boolean;
  error: string;
  message: string;
  saving: boolean;
}

const NOTHING: Held = { record: null, changed: false, error: "", message: "", saving: false };

/** The plaintiffs, defendants and agents of one case, edited as a whole and
 *  saved on request. What is loaded and saved is kept with its case: an
 *  answer for a case the user has left lands in that case, never here. */
export function PartiesEditor({ batch, partyId, onSaved }: PartiesEditorProps) {
  const [held, setHeld] = useKeyedState<Held>(answerKey("parties", batch, partyId), NOTHING);
  const put = useCallback((change: Partial<Held>) => setHeld((h) => ({ ...h, ...change })), [setHeld]);
  const { record, error, message, saving } = held;

  const fetchRecord = useCallback(() => {
    put({ error: "", message: "" });
    partiesGet(batch, partyId).then(
      (answer) => {
        // A refusal is no record: taken for one, it would be edited and saved over the parties.
        const refused = refusalOf(answer, "读取失败");
        if (refused !== null) put({ error: refused });
        else put({ record: isRecord(answer) ? answer : {}, changed: false });
      },
      (e: unknown) => put({ error: failureText(e) }),
    );
  }, [batch, partyId, put]);

  useEffect(fetchRecord, [fetchRecord]);
  const reload = fetchRecord;

  if (record === null) {
    if (error) return <div className="onboard-err parties-load-error">当事人数据加载失败：{error}</div>;
    return <div className="empty">加载中…</div>;
  }

  const edit = (next: PartiesRecord) => put({ record: next, changed: true, message: "" });

  const save = async () => {
    put({ message: "", error: "", saving: true });
    try {
      const refused = refusalOf(await partiesSet(batch, partyId, record), "保存失败");
      if (refused !== null) throw refused;
      setHeld((h) => (h.record === record ? { ...h, changed: false } : h));
      put({ message: "已保存（审计留痕）" });
      onSaved();
    } catch (e) {
      put({ error: failureText(e) });
    } finally {
      put({ saving: false });
    }
  };

  const names = plaintiffNames(record);
  return (
    <div className="parties-editor" data-testid="parties-editor">
      <div className="parties-toolbar">
        <div className="parties-toolbar-main">
          <strong>当事人结构 · {partyId}</strong>
          <span className="parties-hint">主当事人（原告1/被告1）台账字段重跑合帙时按台账刷新；其余当事人重跑不丢</span>
        </div>
        <div className="parties-toolbar-side">
          {message && <span className="parties-message">{message}</span>}
          {error && <span className="parties-error">{error}</span>}
          <button type="button" className="btn btn-xs" disabled={saving} onClick={reload}>
            重载
          </button>
          <button
            type="button"
            className="btn btn-primary btn-xs"
            disabled={!held.changed || saving}
            onClick={() => void save()}
          >
            {saving ? "保存中…" : "保存当事人"}
          </button>
        </div>
      </div>
      {SECTIONS.map(({ key: section, fields }) => {
        const entries = entriesOf(record, section);
        return (
          <section className="parties-section" key={section} data-section={section}>
            <div className="parties-section-head">
              <span>
                {section}（{entries.length}）
              </span>
              <button type="button" className="btn btn-xs" onClick={() => edit(addEntry(record, section))}>
                ＋ 添加{section}
              </button>
            </div>
            {entries.length === 0 && <div className="parties-none">无{section}</div>}
            {entries.map((entry, index) => (
              <PartyCard
                key={index}
                section={section}
                index={index}
                entry={entry}
                fields={fields}
                plaintiffNames={names}
                onField={(field, value) => edit(setField(record, section, index, field, value))}
                onDelete={() => edit(removeEntry(record, section, index))}
                onRepresent={(name, on) => edit(toggleRepresented(record, index, name, on))}
              />
            ))}
          </section>
        );
      })}
    </div>
  );
}

interface CardProps {
  section: Section;
  index: number;
  entry: PartyEntry;
  fields: readonly FieldSpec[];
  plaintiffNames: string[];
  onField: (field: string, value: string) => void;
  onDelete: () => void;
  onRepresent: (name: string, on: boolean) => void;
}

function PartyCard({ section, index, entry, fields, plaintiffNames, onField, onDelete, onRepresent }: CardProps) {
  const main = isMainParty(section, index);
  const position = index + 1;
  const shownName = joinList(entry.名称) || joinList(entry.姓名);
  return (
    <div className="parties-card" data-testid="party-card">
      <div className="parties-card-head">
        <span className="parties-card-title">
          {section}
          {position}
          {main && "（主）"}
        </span>
        <span className="parties-card-name">{shownName}</span>
        <button
          type="button"
          className="btn btn-danger btn-xs"
          disabled={main}
          title={main ? "主当事人不可删除" : `删除${section}${position}`}
          onClick={onDelete}
        >
          删除
        </button>
      </div>
      <div className="parties-fields">
        {fields.map((field) => (
          <label className="parties-field" key={field.key}>
            <span className="onboard-label">{field.key}</span>
            {field.choices ? (
              <select
                className="onboard-input"
                value={joinList(entry[field.key])}
                onChange={(e) => onField(field.key, e.target.value)}
              >
                {joinList(entry[field.key]) === "" && <option value="" />}
                {optionsFor(field, entry[field.key]).map((option) => (
                  <option key={option} value={option}>
                    {option}
                  </option>
                ))}
              </select>
            ) : (
              <input
                className="onboard-input"
                placeholder={field.key}
                value={joinList(entry[field.key])}
                onChange={(e) => onField(field.key, e.target.value)}
              />
            )}
          </label>
        ))}
        {section === "代理人" && (
          <div className="parties-field parties-represented">
            <span className="onboard-label">被代理人</span>
            {plaintiffNames.length === 0 ? (
              <span className="parties-none">（先填写原告名称）</span>
            ) : (
              <div className="parties-checks">
                {plaintiffNames.map((name, i) => (
                  <label key={i} className="parties-check">
                    <input
                      type="checkbox"
                      checked={represented(entry).includes(name)}
                      onChange={(e) => onRepresent(name, e.target.checked)}
                    />
                    {name}
                  </label>
                ))}
              </div>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
