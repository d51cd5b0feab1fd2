// The stand-in's stores damaged in every way a disk or a hand can damage
// them, each read by the commands that read it through the real window,
// beside a loaded machine; the last step asks for the brand while the
// account store holds a 200 MiB JSON string. Not a test (it takes minutes and
// gigabytes); it counts the runs in which the app process died.
//
//   WRENBY_BIN=build/wrenby xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session -- \
//     node bench/damaged_stores.mjs [--runs 10] [--load 16] [--big-mib 200] [--work DIR]
//
// --load N starts `stress --cpu N` for the whole script (0: none). Core
// dumps are allowed for the app: a core of a crashed run is kept in the work
// folder (the kernel writes it into the app's working folder, which the
// script makes its own) and its stack is printed with gdb.
import { spawn, spawnSync } from 'node:child_process';
import {
  closeSync,
  existsSync,
  linkSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readlinkSync,
  realpathSync,
  renameSync,
  rmSync,
  writeFileSync,
  writeSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { processesOf, startApp } from '../e2e/lib/app.mjs';

const { values: opts } = parseArgs({
  options: {
    runs: { type: 'string', default: '10' },
    load: { type: 'string', default: '16' },
    'big-mib': { type: 'string', default: '200' },
    work: { type: 'string', default: '' },
  },
});
const RUNS = Number(opts.runs);
const BIG = Number(opts['big-mib']) * 1024 * 1024;
const work = opts.work || mkdtempSync(path.join(os.tmpdir(), 'wrenby-damaged-'));
const BATCH = '示例批次';

// ---------------------------------------------------------------- damaged forms

// A JSON string of about `bytes` bytes: Chinese text (three bytes a character
// in UTF-8, two in the page's strings) with ASCII between.
function writeBigString(file, bytes, before = '', after = '') {
  const fd = openSync(file, 'w');
  const unit = Buffer.from('案件材料'.repeat(4096) + 'abcdefgh'.repeat(1024), 'utf8');
  writeSync(fd, before + '"');
  for (let n = 0; n < bytes; n += unit.length) writeSync(fd, unit);
  writeSync(fd, '"' + after);
  closeSync(fd);
}

// The right shape for each store with the big string where the store's
// reader hands it to the page.
const SHAPED = {
  'account.json': ['{"session":{"phone":"13800000000","user_id":"u' + userId() + '","created_at":0,"expires_at":4102444800},"brands":{"u' + userId() + '":{"product_name":', ',"app_title":"","logo_url":""}}}'],
  'models.json': ['{"models":{"甲":{"name":"甲","url":"https://example.invalid","model":"m","note":', '}},"routing":{}}'],
  'batches.json': ['{"batches":[{"name":"大","cases_dir":', '}]}'],
  'filing_config.json': ['{"endpoint":', '}'],
  'court_rpa_config.json': ['{"username":', '}'],
  [`caselist/${BATCH}.json`]: ['{"aliases":{"甲":', '}}'],
};

function userId() {
  return spawnSync('python3', ['-c', 'import hashlib;print(hashlib.sha256(b"13800000000").hexdigest()[:10])']).stdout.toString().trim();
}

const SMALL_FORMS = [
  ['empty', ''],
  ['truncated', '{"models":{"甲":{"name":"甲","url":"htt'],
  ['deeply nested', '['.repeat(200000) + ']'.repeat(200000)],
  ['binary', Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7919 + 13) % 256))],
  ['wrong type', '[1,2,3]'],
  ['wrong type (string)', '"文本"'],
];

// store → the commands that read it
const READERS = {
  'account.json': [['account_status', {}], ['account_brand_get', {}]],
  'account_service.json': [['account_fetch_policies', {}], ['account_check_update', {}], ['account_status', {}]],
  'models.json': [['list_models', {}]],
  'batches.json': [['list_batches', {}], ['batch_pending_items', { batch: BATCH }]],
  'filing_config.json': [['get_filing_config', {}]],
  'court_rpa_config.json': [['court_rpa_get_config', {}]],
  'court_rpa_secrets.json': [['court_rpa_get_config', {}]],
  [`caselist/${BATCH}.json`]: [['caselist_list_aliases', { batch: BATCH }]],
  [`rules/${BATCH}/complaint_adjust.json`]: [['list_adjust_rules', { domain: 'complaint', batch: BATCH }]],
  [`fileops/${BATCH}.json`]: [['fileops_plan', { batch: BATCH, operations: '重命名' }]],
};

// The big files are made once and linked into place for each step: the
// stand-in replaces a store by a rename, so the made file stays as it is.
function makeBigFiles() {
  const dir = path.join(work, 'big');
  mkdirSync(dir, { recursive: true });
  const plain = path.join(dir, 'string.json');
  if (!existsSync(plain)) writeBigString(plain, BIG);
  const shaped = {};
  for (const [store, [before, after]] of Object.entries(SHAPED)) {
    const file = path.join(dir, store.replaceAll('/', '_'));
    if (!existsSync(file)) writeBigString(file, BIG, before, after);
    shaped[store] = file;
  }
  return { plain, shaped };
}

function place(dataDir, store, form) {
  const file = path.join(dataDir, '.standin', store);
  mkdirSync(path.dirname(file), { recursive: true });
  rmSync(file, { force: true });
  if (form.link) linkSync(form.link, file);
  else writeFileSync(file, form.content);
}

function steps(big) {
  const out = [];
  for (const [store, readers] of Object.entries(READERS)) {
    const forms = SMALL_FORMS.map(([what, content]) => ({ what, content }));
    forms.push({ what: `${opts['big-mib']} MiB string`, link: big.plain });
    if (big.shaped[store]) forms.push({ what: `${opts['big-mib']} MiB value inside`, link: big.shaped[store] });
    for (const form of forms) out.push({ store, form, readers });
  }
  // The last: the brand asked while the account store is one big string.
  out.push({ store: 'account.json', form: { what: `${opts['big-mib']} MiB string`, link: big.plain }, readers: [['account_brand_get', {}]] });
  return out;
}

// ---------------------------------------------------------------- one run

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

function appPid(dataDir) {
  const binary = realpathSync(process.env.WRENBY_BIN);
  const pid = processesOf(dataDir).find((p) => {
    try {
      return readlinkSync(`/proc/${p}/exe`) === binary;
    } catch {
      return false;
    }
  });
  if (!pid) throw new Error('the app process was not found');
  return pid;
}

// One pass of the sequence in a fresh app; answers null, or what it was
// doing when the app died.
async function runOnce(no, big) {
  const dataDir = path.join(work, `data-${no}`);
  rmSync(dataDir, { recursive: true, force: true });
  mkdirSync(dataDir, { recursive: true });
  const app = await startApp({ env: { STANDIN_AUTOLOGIN: '1' }, dataDir });
  const pid = appPid(dataDir);
  let failedAt = null;
  try {
    await app.cmd('POST', '/timeouts', { script: 600_000 });
    for (const step of steps(big)) {
      place(dataDir, step.store, step.form);
      for (const [cmd, args] of step.readers) {
        const what = `${step.store} ${step.form.what}: ${cmd}`;
        try {
          const reply = await app.invoke(cmd, args);
          const shown = reply.ok ? `ok, ${JSON.stringify(reply.value ?? null).length} chars` : `refused: ${String(reply.error).slice(0, 100)}`;
          console.log(`  ${what} → ${shown}`);
        } catch (e) {
          console.log(`  ${what} → no answer: ${String(e.message).slice(0, 160)}`);
        }
        if (!alive(pid)) {
          failedAt = what;
          break;
        }
      }
      rmSync(path.join(dataDir, '.standin', step.store), { force: true });
      if (failedAt) break;
    }
    // A crash can come as the last reply is let go, after its answer.
    if (!failedAt) {
      const last = await app.invoke('get_project_root').catch(() => null);
      if (!last?.ok || !alive(pid)) failedAt = 'after the last step';
    }
  } finally {
    await app.close().catch(() => {});
  }
  return failedAt;
}

// ---------------------------------------------------------------- main

const coresDir = path.join(work, 'cores');
mkdirSync(coresDir, { recursive: true });
// Cores of the app land in its working folder, which it has from the driver.
process.chdir(coresDir);
spawnSync('prlimit', ['--pid', String(process.pid), '--core=unlimited:unlimited']);
const stress = Number(opts.load) > 0 ? spawn('stress', ['--cpu', opts.load], { stdio: 'ignore', detached: true }) : null;
console.log(`cores: ${os.cpus().length}; load: ${stress ? `stress --cpu ${opts.load}` : 'none'}; work folder ${work}`);
const big = makeBigFiles();
let crashes = 0;
try {
  for (let no = 1; no <= RUNS; no++) {
    const before = new Set(readdirSync(coresDir));
    const load = os.loadavg()[0].toFixed(0);
    console.log(`run ${no} (load average ${load})`);
    let failedAt = await runOnce(no, big);
    const cores = readdirSync(coresDir).filter((f) => !before.has(f));
    if (!failedAt && cores.length) failedAt = 'while the app was closed';
    if (failedAt) {
      crashes += 1;
      console.log(`run ${no}: the app died at ${failedAt}`);
      for (const core of cores) {
        const kept = path.join(work, `core-run${no}`);
        renameSync(path.join(coresDir, core), kept);
        const gdb = spawnSync('gdb', ['-q', '-batch', '-ex', 'bt 40', process.env.WRENBY_BIN, kept], { encoding: 'utf8' });
        console.log(gdb.stdout);
      }
    } else {
      console.log(`run ${no}: no crash`);
    }
  }
} finally {
  // stress forks its workers: the whole group goes.
  if (stress) process.kill(-stress.pid, 'SIGTERM');
}
console.log(`${crashes} of ${RUNS} runs crashed`);
if (!opts.work) rmSync(work, { recursive: true, force: true });
