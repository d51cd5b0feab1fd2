// What the filing panel reads in the robot's output lines: the stage it
// entered, and the preview it waits at.
import { isRecord, text } from "../app";

export type RobotLine =
  { kind: "stage"; stage: string } | { kind: "preview"; partyId: string; court: string; shot: string } | null;

const PROGRESS = "PROGRESS ";
const PREVIEW_READY = "PREVIEW_READY ";

function jsonOf(rest: string): unknown {
  try {
    return JSON.parse(rest);
  } catch {
    return undefined;
  }
}

/** The identifier as the robot wrote it: a number keeps its digits. */
function idText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

export function robotLineOf(line: string): RobotLine {
  if (line.startsWith(PROGRESS)) {
    const payload = jsonOf(line.slice(PROGRESS.length));
    // A PROGRESS object with `ok` is a step's progress of another module, not a stage.
    if (!isRecord(payload) || "ok" in payload || typeof payload.stage !== "string") return null;
    return { kind: "stage", stage: payload.stage };
  }
  if (line.startsWith(PREVIEW_READY)) {
    const payload = jsonOf(line.slice(PREVIEW_READY.length));
    if (!isRecord(payload)) return null;
    return {
      kind: "preview",
      partyId: idText(payload.party_id),
      court: text(payload.court),
      shot: idText(payload.shot),
    };
  }
  return null;
}
