// The page's entry: the first login check leaves before the rest of the
// page's code is loaded. Its answer comes from a child process, whose start
// then overlaps the loading and parsing of the code that draws the window.
import { accountStatus } from "../app/api";
import "../app/theme.css";

const firstStatus = accountStatus();
// Whoever reads it later handles a failure; until then it is no unhandled rejection.
firstStatus.catch(() => {});

void import("./mount").then(({ mount }) => mount(document.getElementById("root")!, firstStatus));
