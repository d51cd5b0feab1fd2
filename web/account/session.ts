/** Heartbeat codes that mean the session is over; any other code is a
 *  passing trouble of the service and keeps the user logged in. */
export const sessionDeadCodes: readonly string[] = [
  "SESSION_EXPIRED",
  "NOT_LOGGED_IN",
  "BAD_REFRESH",
  "HTTP_401",
  "HTTP_403",
  "USER_DISABLED",
];

export const SESSION_EXPIRED_NOTICE = "登录已过期，请重新登录";

export function isSessionDead(code: unknown): boolean {
  return typeof code === "string" && sessionDeadCodes.includes(code);
}
