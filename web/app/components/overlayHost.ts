import { createContext } from "react";

/** Where the window's frame has its dialogs and menus drawn: the end of the
 *  document's body. The side bar and the main area each lay out on their own
 *  (see layout.css), and a fixed-position box inside one of them would cover
 *  that box only. Outside the frame (the login card) there is no host, and a
 *  dialog is drawn where it is. */
export const OverlayHost = createContext<HTMLElement | null>(null);
