import { createContext, useContext, useState, type ReactNode } from "react";
import { AnswerStore } from "./answerStore";

// The store of views outside the providers (the login and its dialogs, which
// come before a session); a session's views get their own, dropped with it.
let outside = new AnswerStore();

const AnswersContext = createContext<AnswerStore | null>(null);

/** A store of answers for everything below it, made afresh with it (or the
 *  one given, for tests that look into it). */
export function AnswersProvider({ children, store: given }: { children: ReactNode; store?: AnswerStore }) {
  const [store] = useState(() => given ?? new AnswerStore());
  return <AnswersContext.Provider value={store}>{children}</AnswersContext.Provider>;
}

/** The store of answers of the view's session. */
export function useAnswerStore(): AnswerStore {
  return useContext(AnswersContext) ?? outside;
}

/** Starts the store outside the providers afresh (tests do, before each case). */
export function resetOutsideAnswers(): void {
  outside.clear();
  outside = new AnswerStore();
}
