import { useCallback, useEffect, useState } from "react";
import { readItem, removeItem, writeItem } from "../app/storage";

export const smsCountdownKey = "sms_countdown_until";
const TICK_MS = 500;

/** The stored resend deadline (ms since the epoch) while it lies ahead, else 0. */
export function readSmsCountdown(now = Date.now()): number {
  const raw = readItem(smsCountdownKey);
  if (raw === null || raw.trim() === "") return 0;
  const until = Number(raw);
  return Number.isFinite(until) && until > now ? until : 0;
}

/** The resend wait of the login card. It survives a restart of the
 *  application through local storage. */
export function useSmsCountdown(): { remaining: number; start: (seconds: number) => void } {
  const [deadline, setDeadline] = useState(() => readSmsCountdown());
  const [now, setNow] = useState(() => Date.now());

  const start = useCallback((seconds: number) => {
    const t = Date.now();
    const until = t + seconds * 1000;
    writeItem(smsCountdownKey, String(until));
    setNow(t);
    setDeadline(until);
  }, []);

  useEffect(() => {
    if (deadline <= 0) return;
    const tick = () => {
      const t = Date.now();
      setNow(t);
      if (t >= deadline) {
        removeItem(smsCountdownKey);
        setDeadline(0);
      }
    };
    const timer = setInterval(tick, TICK_MS);
    return () => clearInterval(timer);
  }, [deadline]);

  const remaining = deadline > 0 ? Math.max(0, Math.ceil((deadline - now) / 1000)) : 0;
  return { remaining, start };
}
