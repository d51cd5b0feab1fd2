import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";

/** Draws the page into `root`; `firstStatus` is the login check the entry has already sent. */
export function mount(root: HTMLElement, firstStatus: Promise<unknown>) {
  createRoot(root).render(
    <StrictMode>
      <App firstStatus={firstStatus} />
    </StrictMode>,
  );
}
