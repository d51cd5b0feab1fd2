// Answers too long for one page value reach the page in parts and whole; an
// answer above the bound of one reply is refused with its size, and the app
// goes on answering. A run's lines, however long, reach the page before the
// run's reply, in the order printed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startApp } from "./lib/app.mjs";
import { REPLY_READER } from "./lib/reply_reader.mjs";

const MiB = 1024 * 1024;
const LIMIT = 64 * MiB;

// A stored model whose note holds `chars` characters: Chinese text with
// ASCII between (17 bytes of UTF-8 per 8 characters), so the pieces are cut
// among characters of several lengths.
const modelsWithNote = (chars) => {
  const unit = "案件材料abc\u00e9";
  const note = unit.repeat(Math.ceil(chars / unit.length)).slice(0, chars);
  return {
    note,
    store: JSON.stringify({
      models: { 甲: { name: "甲", url: "https://example.invalid", model: "m", note } },
      routing: {},
    }),
  };
};

// The call made from the page; only what the test checks comes back over WebDriver.
const LIST_MODELS = `${REPLY_READER}
  const [done] = arguments;
  const id = 'long-' + Math.random();
  const stop = readReplies((r) => {
    if (r.id !== id) return;
    stop();
    const note = r.ok ? r.value.models['甲'].note : '';
    done({ ok: r.ok, error: r.error, length: note.length, head: note.slice(0, 16), tail: note.slice(-16) });
  });
  document.dispatchEvent(new CustomEvent('wrenby:invoke', { detail: JSON.stringify({ id, cmd: 'list_models', args: {} }) }));`;

test("an answer of many pieces arrives whole, one above the bound is refused with its size", async () => {
  const cases = [
    { what: "a few pieces", chars: 300_000, arrives: true },
    { what: "above a 10,000-case dashboard", chars: 8 * MiB, arrives: true },
    { what: "above the bound", chars: 36 * MiB, arrives: false },
  ];
  for (const c of cases) {
    const { note, store } = modelsWithNote(c.chars);
    const app = await startApp({ files: { ".standin/models.json": store } });
    try {
      await app.cmd("POST", "/timeouts", { script: 300_000 });
      const r = await app.executeAsync(LIST_MODELS);
      if (c.arrives) {
        assert.equal(r.ok, true, `${c.what}: ${r.error}`);
        assert.deepEqual([r.length, r.head, r.tail], [note.length, note.slice(0, 16), note.slice(-16)], c.what);
      } else {
        assert.equal(r.ok, false, c.what);
        const m = /^结果过大（(\d+) 字节，上限 (\d+) 字节）$/.exec(r.error);
        assert.ok(m, `${c.what}: ${r.error}`);
        assert.equal(Number(m[2]), LIMIT);
        assert.ok(Number(m[1]) > LIMIT, r.error);
      }
      const root = await app.invoke("get_project_root");
      assert.equal(root.ok, true, `${c.what}: the app still answers`);
    } finally {
      await app.close();
    }
  }
});

// A long reply's pieces go to the page a few at a time: a call made while
// they come is answered behind the few then on their way, not behind the
// rest of them. The page asks for the project root once the first piece is
// in and counts the pieces that come before that answer. Until then it
// takes 50 ms over each piece, so that the app could send all of them long
// before the page had read the first few, were it to send them at once.
const CALL_DURING_PIECES = `${REPLY_READER}
  const [done] = arguments;
  const id = 'long-' + Math.random();
  let pieces = 0, asked = false, before = null;
  const onPart = () => {
    pieces += 1;
    if (!asked) {
      asked = true;
      document.dispatchEvent(new CustomEvent('wrenby:invoke', { detail: JSON.stringify({ id: 'root', cmd: 'get_project_root', args: {} }) }));
    }
    if (before !== null) return;
    const until = performance.now() + 50;
    while (performance.now() < until);
  };
  const onWhole = (ev) => {
    if (JSON.parse(ev.detail).id === 'root') before = pieces - 1;
  };
  document.addEventListener('wrenby:reply-part', onPart);
  document.addEventListener('wrenby:reply', onWhole);
  const stop = readReplies((r) => {
    if (r.id !== id) return;
    stop();
    document.removeEventListener('wrenby:reply-part', onPart);
    document.removeEventListener('wrenby:reply', onWhole);
    done({ ok: r.ok, error: r.error, length: r.ok ? r.value.models['甲'].note.length : 0, pieces, before });
  });
  document.dispatchEvent(new CustomEvent('wrenby:invoke', { detail: JSON.stringify({ id, cmd: 'list_models', args: {} }) }));`;

test("a call made while a long reply's pieces come is answered behind a few of them", async () => {
  const { note, store } = modelsWithNote(8 * MiB);
  const app = await startApp({ files: { ".standin/models.json": store } });
  try {
    await app.cmd("POST", "/timeouts", { script: 300_000 });
    const r = await app.executeAsync(CALL_DURING_PIECES);
    assert.equal(r.ok, true, r.error);
    assert.equal(r.length, note.length);
    assert.ok(r.pieces > 40, `${r.pieces} pieces`);
    assert.notEqual(r.before, null, "the project root was answered before the long reply ended");
    // Two pieces are on their way at once; more go only while the call's answer is slower than a piece.
    assert.ok(r.before <= 4, `${r.before} of ${r.pieces} pieces came between the call and its answer`);
  } finally {
    await app.close();
  }
});

// A streamed run whose lines are printed before its RESULT; the page records
// each line's label and UTF-8 size, and how many lines it had when the reply
// came. It answers once it has the reply and every line.
const RUN_WITH_LINES = `
  const [expected, done] = arguments;
  const id = 'lines-' + Math.random();
  const lines = [];
  let atReply = null;
  const bytes = new TextEncoder();
  const finish = () => {
    if (atReply === null || lines.length < expected) return;
    document.removeEventListener('wrenby:events', onEvents);
    document.removeEventListener('wrenby:reply', onReply);
    done({ lines, atReply });
  };
  const onEvents = (ev) => {
    for (const [event, payload] of JSON.parse(ev.detail)) {
      if (event !== 'atom:log' || !payload.startsWith('长行')) continue;
      lines.push({ label: payload.slice(0, payload.indexOf(':') + 1), bytes: bytes.encode(payload).length });
    }
    finish();
  };
  const onReply = (ev) => {
    const r = JSON.parse(ev.detail);
    if (r.id !== id) return;
    atReply = { count: lines.length, ok: r.ok, error: r.error };
    finish();
  };
  document.addEventListener('wrenby:events', onEvents);
  document.addEventListener('wrenby:reply', onReply);
  document.dispatchEvent(new CustomEvent('wrenby:invoke', { detail: JSON.stringify({
    id, cmd: 'chat_adjust', args: { domain: 'case', batch: '示例批次', message: '看看' } }) }));`;

test("every line a run printed before its RESULT reaches the page before the run's reply", async () => {
  const KiB = 1024;
  const sizes = [64, 200 * KiB, MiB, 64, 3 * MiB + 5, 64, 2 * MiB];
  const app = await startApp({
    env: { STANDIN_STDOUT_LINE_BYTES: sizes.join(","), STANDIN_TARGET: "atoms.case_adjust" },
  });
  try {
    await app.cmd("POST", "/timeouts", { script: 300_000 });
    const r = await app.executeAsync(RUN_WITH_LINES, [sizes.length]);
    assert.equal(r.atReply.ok, true, r.atReply.error);
    assert.deepEqual(
      r.lines,
      sizes.map((bytes, i) => ({ label: `长行${i}:`, bytes })),
      "each line whole, in the order printed",
    );
    assert.equal(r.atReply.count, sizes.length, "lines that came after the reply");
  } finally {
    await app.close();
  }
});
