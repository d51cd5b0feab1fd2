export const PHONE_MAX = 11;
export const CODE_MAX = 8;
export const DEFAULT_RESEND_SECONDS = 60;

const phonePattern = /^1\d{10}$/;
const codePattern = /^\d{4,8}$/;

/** What a field keeps of a typed text: its digits, up to the field's length. */
export function digitsOnly(typed: string, max: number): string {
  return typed.replace(/\D/g, "").slice(0, max);
}

export function isValidPhone(phone: string): boolean {
  return phonePattern.test(phone);
}

export function isValidCode(code: string): boolean {
  return codePattern.test(code);
}

export type LoginField = "phone" | "code";

/** The card's error line and the field it is about, if one: editing that
 *  field makes the complaint stale. */
export interface LoginError {
  text: string;
  field: LoginField | null;
}

export const NO_LOGIN_ERROR: LoginError = { text: "", field: null };

/** The error line once `edited` has changed: gone when it was about that field. */
export function errorAfterEdit(error: LoginError, edited: LoginField): LoginError {
  return error.field === edited ? NO_LOGIN_ERROR : error;
}
