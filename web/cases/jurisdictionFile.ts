// The reader of `jurisdiction.json`, used by the jurisdiction view's loading
// hook. Older results lack the selection or the connections; any member may
// be missing or of the wrong kind, and reads as empty then. List members that
// are no objects are left out, flags and warnings that are no text too.
import { isRecord, text } from "../app";
import { objectList } from "./caseAnswers";
import type { JurisdictionClause, JurisdictionConnection, JurisdictionResult, JurisdictionSelection } from "./types";

/** The non-empty texts of a list member; anything else is no list. */
export function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string" && v !== "") : [];
}

function selectionOf(value: unknown): JurisdictionSelection | null {
  if (!isRecord(value)) return null;
  return {
    basis: text(value.basis),
    court: text(value.court),
    province: text(value.province),
    court_name: text(value.court_name),
    source: text(value.source),
    flags: texts(value.flags),
    fallback: value.fallback === true,
    fallback_reason: text(value.fallback_reason),
    reasoning: text(value.reasoning),
    warnings: texts(value.warnings),
  };
}

function clausesOf(value: unknown): JurisdictionClause[] {
  return objectList(value).map((c) => ({
    primary: c.primary === true,
    contract_name: text(c.contract_name),
    article: text(c.article),
    clause_type: text(c.clause_type),
    clause: text(c.clause),
  }));
}

function connectionsOf(value: unknown): JurisdictionConnection[] {
  return objectList(value).map((c) => ({
    key: text(c.key),
    label: text(c.label),
    applicable: c.applicable === true,
    court: text(c.court),
    conclusion: text(c.conclusion),
    source_file: text(c.source_file),
    source_excerpt: text(c.source_excerpt),
    clauses: clausesOf(c.clauses),
  }));
}

/** The court analysis of a case; null when the answer is no object (no result). */
export function jurisdictionOf(value: unknown): JurisdictionResult | null {
  if (!isRecord(value)) return null;
  return {
    selection: selectionOf(value.selection),
    connections: connectionsOf(value.connections),
    analysis: text(value.analysis),
    strategy: text(value.strategy),
  };
}
