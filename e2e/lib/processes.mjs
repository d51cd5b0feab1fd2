// Processes and sockets as the kernel lists them under /proc.
import { readFileSync, readdirSync, readlinkSync } from "node:fs";

// The entries of a folder under /proc, or none once its process is gone.
function entriesOf(dir) {
  try {
    return readdirSync(dir);
  } catch {
    return [];
  }
}

// The state and process group of `pid` from /proc/<pid>/stat, or null once it is gone.
export function processState(pid) {
  let stat;
  try {
    stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  } catch {
    return null;
  }
  // The command name in parentheses may hold blanks: the fields follow its last ')'.
  const [state, , group] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return { state, group: Number(group) };
}

// The threads of `pids` under a real-time policy (round robin or first in,
// first out), as "name (pid/tid)": the policy is the 41st field of a thread's
// stat line.
export function realTimeThreadsOf(pids) {
  const found = [];
  for (const pid of pids) {
    for (const tid of entriesOf(`/proc/${pid}/task`)) {
      let stat;
      try {
        stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
      } catch {
        continue;
      }
      const close = stat.lastIndexOf(")");
      const policy = Number(stat.slice(close + 2).split(" ")[38]);
      if (policy === 1 || policy === 2) found.push(`${stat.slice(stat.indexOf("(") + 1, close)} (${pid}/${tid})`);
    }
  }
  return found;
}

// Live processes (zombies left out) whose process group is one of `groups`.
export function liveInGroups(groups) {
  const live = [];
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    const s = processState(pid);
    if (s && s.state !== "Z" && groups.has(s.group)) live.push(Number(pid));
  }
  return live;
}

// Listening TCP sockets (state 0A) by inode, from the kernel's tables.
export function listeningInodes() {
  const inodes = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    for (const line of readFileSync(table, "utf8").split("\n").slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f[3] === "0A") inodes.add(f[9]);
    }
  }
  return inodes;
}

// The listening sockets that the processes `pids` hold, as "pid:inode".
export function listenersOf(pids) {
  const listening = listeningInodes();
  const held = new Set();
  for (const pid of pids) {
    for (const fd of entriesOf(`/proc/${pid}/fd`)) {
      let target = "";
      try {
        target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      } catch {
        continue;
      }
      const m = /^socket:\[(\d+)\]$/.exec(target);
      if (m && listening.has(m[1])) held.add(`${pid}:${m[1]}`);
    }
  }
  return held;
}
