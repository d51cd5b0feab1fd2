// The shell's public face for features: shared providers and hooks, shared
// components and small value readers. The back end is reached through
// ./api, the platform through ./bridge, local storage through ./storage.
export { count, isRecord, text } from "./values";
