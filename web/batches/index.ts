// The batches feature's public face: the overview, the batch view and the
// batch bar live here.
import "./batches.css";

export type { ProgressStats, StepKey } from "./types";
