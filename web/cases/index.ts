// The cases feature's public face: the case list of the sidebar (and, later,
// the case workspace of a case tab).
import "./cases.css";

export type { AliasesResult } from "./types";
