// The native file dialogs as the batch dialogs ask them: for one path.
import { openDialog, saveDialog, type OpenDialogOptions, type SaveDialogOptions } from "../app/bridge";

/** The one path of a dialog's answer (the first of several), or null when cancelled. */
export function chosenPath(answer: unknown): string | null {
  const path = Array.isArray(answer) ? answer[0] : answer;
  return typeof path === "string" && path !== "" ? path : null;
}

export async function pickOpenPath(options: OpenDialogOptions): Promise<string | null> {
  return chosenPath(await openDialog(options));
}

export async function pickSavePath(options: SaveDialogOptions): Promise<string | null> {
  return chosenPath(await saveDialog(options));
}
