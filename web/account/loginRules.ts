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
