export type ConsoleRole = "user" | "system";
export type ConsoleVariant = "default" | "success" | "error" | "log";

/** One message of the console. Messages loaded from a batch's log carry `ts`
 *  (the stored time) beside `timestamp`. */
export interface ConsoleMessage {
  id: string;
  role: ConsoleRole | string;
  content: string;
  variant: ConsoleVariant | string;
  timestamp: number;
  ts?: number;
}

/** The stored form of a message, keys in this order. */
export interface ConsoleLine {
  ts: number;
  role: string;
  variant: string;
  content: string;
}
