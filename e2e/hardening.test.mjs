// Calls the back end cannot read are still answered under their own id, and
// the app stays up for the next call.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './lib/app.mjs';

test('a call holding a lone surrogate gets its own id back with an error', async () => {
  const app = await startApp();
  try {
    const cases = [
      // The escape is written out: JSON.stringify would escape it the same way.
      ['lone-first', String.raw`{"id":"lone-first","cmd":"read_storyline","args":{"partyId":"\ud800","output":"/tmp"}}`],
      ['lone-last', String.raw`{"cmd":"read_storyline","args":{"partyId":"x\udc00","output":"/tmp"},"id":"lone-last"}`],
      ['too-deep', `{"id":"too-deep","cmd":"read_index","args":{"partyId":${'['.repeat(5000)}${']'.repeat(5000)}}}`],
    ];
    for (const [id, detail] of cases) {
      const reply = await app.invokeRaw(id, detail);
      assert.equal(reply.id, id);
      assert.equal(reply.ok, false, JSON.stringify(reply));
      assert.match(reply.error, /^无效的调用: /, reply.error);
    }

    // The page's own wrapper form of the same call settles too.
    const viaBridge = await app.invoke('read_storyline', { partyId: '\ud800', output: '/tmp' });
    assert.equal(viaBridge.ok, false);
    assert.match(viaBridge.error, /^无效的调用: /);

    const root = await app.invoke('get_project_root');
    assert.equal(root.ok, true, 'the app still answers');
  } finally {
    await app.close();
  }
});
