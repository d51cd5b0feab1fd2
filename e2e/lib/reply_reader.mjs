// The page's replies as a test script in the page reads them off the
// bridge's events: a short one whole in "wrenby:reply", a long one as pieces
// of its message in "wrenby:reply-part", each the piece itself or its JSON
// text (src/lib/reply_pieces.hpp, web/app/bridge.ts), built here op by op. Put REPLY_READER before a script's own text; it defines
// readReplies(onReply), which calls onReply with each message and answers
// the function that stops reading.
export const REPLY_READER = `
  const readReplies = (onReply) => {
    const building = new Map();
    const onWhole = (ev) => onReply(JSON.parse(ev.detail));
    const onPart = (ev) => {
      const [token, index, ...ops] = typeof ev.detail === 'string' ? JSON.parse(ev.detail) : ev.detail;
      const b = building.get(token) || { next: 0, stack: [], early: new Map() };
      building.set(token, b);
      b.early.set(index, ops);
      while (b.early.has(b.next)) {
        const turn = b.early.get(b.next);
        b.early.delete(b.next);
        b.next += 1;
        for (const [name, arg] of turn) {
          const top = b.stack[b.stack.length - 1];
          if (name === 'o') b.stack.push({ value: {}, key: arg });
          else if (name === 'a') b.stack.push({ value: [], key: arg });
          else if (name === 's') b.stack.push({ value: [], key: arg, text: true });
          else if (name === 'm') for (const k of Object.keys(arg)) Object.defineProperty(top.value, k, { value: arg[k], writable: true, enumerable: true, configurable: true });
          else if (name === 'e') for (const x of arg) top.value.push(x);
          else if (name === 't') top.value.push(arg);
          else if (name === 'c') {
            const f = b.stack.pop();
            const value = f.text ? f.value.join('') : f.value;
            const parent = b.stack[b.stack.length - 1];
            if (!parent) {
              building.delete(token);
              onReply(value);
            } else if (f.key === undefined) parent.value.push(value);
            else Object.defineProperty(parent.value, f.key, { value, writable: true, enumerable: true, configurable: true });
          }
        }
      }
    };
    document.addEventListener('wrenby:reply', onWhole);
    document.addEventListener('wrenby:reply-part', onPart);
    return () => {
      document.removeEventListener('wrenby:reply', onWhole);
      document.removeEventListener('wrenby:reply-part', onPart);
    };
  };
`;
