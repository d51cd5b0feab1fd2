// What the page's main thread does meanwhile, measured from inside the page:
// its long tasks (over 50 ms) and, when asked, get_project_root round trips
// sent every `pingMs`. WebKitGTK has no 'longtask' entries, so a timer that
// asks to run every 10 ms is watched instead: a turn that comes more than
// 50 ms late was kept from running by one task of that length, or by tasks
// back to back with no turn for timers between them (which holds the page
// the same way), or by the process waiting for a processor. Start it with
// app.execute(PROBE_START, [pingMs]) and read it with app.execute(PROBE_STOP).

export const PROBE_START = `
  const [pingMs] = arguments;
  const probe = { late: [], trips: [], on: true, supported: false };
  const types = (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes) || [];
  if (types.includes('longtask')) {
    probe.supported = true;
    probe.observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) probe.late.push(e.duration);
    });
    probe.observer.observe({ entryTypes: ['longtask'] });
  } else {
    const every = 10;
    let due = performance.now() + every;
    const tick = () => {
      const now = performance.now();
      if (now - due > 50) probe.late.push(now - due);
      if (!probe.on) return;
      due = now + every;
      setTimeout(tick, every);
    };
    setTimeout(tick, every);
  }
  if (pingMs) {
    const sent = new Map();
    let n = 0;
    probe.onReply = (e) => {
      if (typeof e.detail !== 'string' || !e.detail.startsWith('{"id":"probe-ping-')) return;
      const msg = JSON.parse(e.detail);
      probe.trips.push(performance.now() - sent.get(msg.id));
    };
    document.addEventListener('wrenby:reply', probe.onReply);
    probe.pinger = setInterval(() => {
      const id = 'probe-ping-' + ++n;
      sent.set(id, performance.now());
      document.dispatchEvent(new CustomEvent('wrenby:invoke', { detail: JSON.stringify({ id, cmd: 'get_project_root', args: {} }) }));
    }, pingMs);
  }
  window.__benchProbe = probe;`;

export const PROBE_STOP = `
  const probe = window.__benchProbe;
  probe.on = false;
  if (probe.observer) probe.observer.disconnect();
  if (probe.pinger) clearInterval(probe.pinger);
  if (probe.onReply) document.removeEventListener('wrenby:reply', probe.onReply);
  delete window.__benchProbe;
  return { late: probe.late, trips: probe.trips, supported: probe.supported };`;

// "N long tasks (longest X ms)" of the probes' readings.
export function shownLongTasks(readings) {
  const late = readings.flatMap((r) => r.late);
  const how = readings.some((r) => r.supported) ? 'longtask entries' : 'timer turns over 50 ms late';
  return `${late.length} long tasks of the page (${how}), longest ${late.length ? Math.max(...late).toFixed(0) : 0} ms`;
}
