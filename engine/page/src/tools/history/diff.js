// Differences between two texts for the history window and the editor's conflict dialog:
// lines by longest common subsequence (with a cap, so two huge texts can't take the page's
// memory), changed lines with three lines of context, and a lone changed line compared word
// by word.

export const LINE_CAP = 4000000;
export const WORD_CAP = 40000;
export const CONTEXT = 3;

function lines(text) {
  return String(text ?? '').replace(/\r\n?/g, '\n').split('\n');
}

// The LCS of a[lo..] and b[lo..] walked from the start: keeps, removals (preferred when the
// table ties) and additions, as [kind, value] with kind '=', '-' or '+'.
function lcsWalk(a, b) {
  const m = a.length, n = b.length;
  const w = n + 1;
  // Counts never exceed min(m, n), at most 2,000 under the cap, so 16 bits hold them; the
  // word table's product is far smaller still.
  const T = (m + 1) * w <= 0xffffffff && Math.min(m, n) < 0xffff ? new Uint16Array((m + 1) * w) :
                                                                   new Uint32Array((m + 1) * w);
  for (let i = m - 1; i >= 0; i--) {
    for (let j = n - 1; j >= 0; j--) {
      T[i * w + j] = a[i] === b[j] ? T[(i + 1) * w + j + 1] + 1 : Math.max(T[(i + 1) * w + j], T[i * w + j + 1]);
    }
  }
  const out = [];
  let i = 0, j = 0;
  while (i < m && j < n) {
    if (a[i] === b[j]) {
      out.push(['=', a[i]]);
      i++;
      j++;
    } else if (T[(i + 1) * w + j] >= T[i * w + j + 1]) {
      out.push(['-', a[i++]]);
    } else {
      out.push(['+', b[j++]]);
    }
  }
  while (i < m) out.push(['-', a[i++]]);
  while (j < n) out.push(['+', b[j++]]);
  return out;
}

// Line operations from old to new: [kind, line] in order.
export function lineOps(oldText, newText, cap = LINE_CAP) {
  const a = lines(oldText), b = lines(newText);
  let pre = 0;
  while (pre < a.length && pre < b.length && a[pre] === b[pre]) pre++;
  let suf = 0;
  while (suf < a.length - pre && suf < b.length - pre && a[a.length - 1 - suf] === b[b.length - 1 - suf]) suf++;
  const am = a.slice(pre, a.length - suf), bm = b.slice(pre, b.length - suf);
  const ops = a.slice(0, pre).map((l) => ['=', l]);
  if (am.length * bm.length > cap) {
    for (const l of am) ops.push(['-', l]);
    for (const l of bm) ops.push(['+', l]);
  } else {
    ops.push(...lcsWalk(am, bm));
  }
  for (const l of a.slice(a.length - suf)) ops.push(['=', l]);
  return ops;
}

// Words and the whitespace between them, each changed part marked: old parts '=' or '-', new
// parts '=' or '+'. Over the cap, the whole old line is struck out and the new one inserted.
export function wordPair(oldLine, newLine, cap = WORD_CAP) {
  const split = (s) => String(s).split(/(\s+)/).filter((x) => x !== '');
  const a = split(oldLine), b = split(newLine);
  if (a.length * b.length > cap)
    return { old: a.length ? [['-', a.join('')]] : [], new: b.length ? [['+', b.join('')]] : [] };
  const old = [], neu = [];
  const push = (list, kind, v) => {
    const last = list[list.length - 1];
    if (last && last[0] === kind) last[1] += v;
    else list.push([kind, v]);
  };
  for (const [k, v] of lcsWalk(a, b)) {
    if (k !== '+') push(old, k, v);
    if (k !== '-') push(neu, k, v);
  }
  return { old, new: neu };
}

export function summary(ops) {
  let add = 0, del = 0;
  for (const [k] of ops) {
    if (k === '+') add++;
    else if (k === '-') del++;
  }
  return add || del ? `+${add} \u2212${del} lines` : 'No differences.';
}

export function gapText(n) {
  return `\u22ef ${n} unchanged line${n === 1 ? '' : 's'}`;
}

// The rows to show: { kind: 'same' | 'del' | 'add' | 'pair' | 'gap', text, a, b, old, new, n }.
// `a`/`b` are 1-based line numbers in the old/new text.
export function diffRows(ops, context = CONTEXT) {
  const show = new Uint8Array(ops.length);
  for (let k = 0; k < ops.length; k++) {
    if (ops[k][0] === '=') continue;
    for (let d = Math.max(0, k - context); d <= Math.min(ops.length - 1, k + context); d++) show[d] = 1;
  }
  const rows = [];
  let a = 1, b = 1, k = 0;
  while (k < ops.length) {
    const [kind, text] = ops[k];
    if (!show[k]) {
      let n = 0;
      while (k < ops.length && !show[k]) {
        n++;
        k++;
        a++;
        b++;
      }
      rows.push({ kind: 'gap', n, text: gapText(n) });
      continue;
    }
    if (kind === '=') {
      rows.push({ kind: 'same', text, a: a++, b: b++ });
      k++;
      continue;
    }
    // A run of removals, then a run of additions: one and one make a word pair.
    let dels = 0;
    while (k + dels < ops.length && ops[k + dels][0] === '-') dels++;
    let adds = 0;
    while (k + dels + adds < ops.length && ops[k + dels + adds][0] === '+') adds++;
    if (dels === 1 && adds === 1) {
      const pair = wordPair(ops[k][1], ops[k + 1][1]);
      rows.push({ kind: 'pair', a: a++, b: b++, old: pair.old, new: pair.new });
      k += 2;
      continue;
    }
    for (let d = 0; d < dels; d++) rows.push({ kind: 'del', text: ops[k + d][1], a: a++ });
    for (let d = 0; d < adds; d++) rows.push({ kind: 'add', text: ops[k + dels + d][1], b: b++ });
    k += dels + adds;
  }
  return rows;
}

export function diff(oldText, newText) {
  const ops = lineOps(oldText, newText);
  return { rows: diffRows(ops), summary: summary(ops) };
}
