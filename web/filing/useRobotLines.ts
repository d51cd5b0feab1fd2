import { useEffect } from "react";
import { listenAtomLog } from "../app/api";
import { robotLineOf } from "./robotLines";
import { useLatest } from "./useLatest";

export interface RobotLineHandlers {
  onStage: (stage: string) => void;
  onPreview: (partyId: string, court: string, shot: string) => void;
}

/** Follows the robot's lines while the caller is shown; lines that arrive
 *  while it is not are not seen by it. */
export function useRobotLines(handlers: RobotLineHandlers): void {
  const latest = useLatest(handlers);
  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    void listenAtomLog((line) => {
      const read = robotLineOf(line);
      if (read?.kind === "stage") latest.current.onStage(read.stage);
      else if (read?.kind === "preview") latest.current.onPreview(read.partyId, read.court, read.shot);
    }).then((stop) => {
      if (gone) void stop();
      else unlisten = () => void stop();
    });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [latest]);
}
