import { test } from 'node:test';
import assert from 'node:assert/strict';
import { detectMode, detectHost, subtitle, obsidianUri, safeExternal, normalizeDocument } from '../../engine/page/src/data.js';
import { isDevKey } from '../../engine/page/src/ui/chrome.js';
import { findNotes } from '../../engine/page/src/ui/search.js';
import { Graph } from '../../engine/page/src/graph.js';
import { formatTime, normalize, buttonLabel, progress, barColor } from '../../engine/page/mini/timer_state.js';

test('modes', () => {
  const cases = [
    [{ live: true }, 'http:', { live: true, demo: false, static: false, phone: false }],
    [{ live: true }, 'file:', { live: false, demo: false, static: true, phone: false }],
    [{ live: true, phone: true }, 'http:', { live: true, demo: false, static: false, phone: true }],
    [{ live: false, demo: true }, 'file:', { live: false, demo: true, static: false, phone: false }],
    [{ live: true, demo: true }, 'http:', { live: true, demo: false, static: false, phone: false }],
    [{ phone: true }, 'file:', { live: false, demo: false, static: true, phone: false }],
  ];
  for (const [doc, proto, want] of cases) assert.deepEqual(detectMode(normalizeDocument(doc), proto), want, JSON.stringify([doc, proto]));
  assert.equal(detectHost('?app=webview'), 'webview');
  assert.equal(detectHost('?x=1&app=edge'), 'edge');
  assert.equal(detectHost('?app=other'), '');
  assert.equal(detectHost(''), '');
  assert.equal(subtitle({ live: true }, '23'), 'Mind Atlas · live · v23');
  assert.equal(subtitle({ demo: true }, '23'), 'Mind Atlas · preview · v23');
  assert.equal(subtitle({}, '23'), 'Mind Atlas · v23');
});

test('a broken document is read as an empty one', () => {
  const d = normalizeDocument({ nodes: 'x', links: null, settings: [1], live: 'yes' });
  assert.deepEqual([d.nodes, d.links, d.settings, d.live], [[], [], {}, false]);
});

test('outside links: only http and https, Obsidian links encoded', () => {
  const cases = [
    ['https://example.org/a?b=1', 'https://example.org/a?b=1'], ['http://x.test/', 'http://x.test/'],
    ['javascript:alert(1)', null], ['JAVASCRIPT:alert(1)', null], ['data:text/html,<b>', null], ['file:///etc/passwd', null],
    ['vbscript:x', null], ['not a url', null], ['', null],
  ];
  for (const [url, want] of cases) assert.equal(safeExternal(url), want, url);
  assert.equal(obsidianUri('My Vault', 'School/Bio & Chem/Cells #1'), 'obsidian://open?vault=My%20Vault&file=School%2FBio%20%26%20Chem%2FCells%20%231');
});

test('developer keys', () => {
  const cases = [
    [{ key: 'F12' }, true], [{ key: 'I', ctrlKey: true, shiftKey: true }, true], [{ key: 'j', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'C', ctrlKey: true, shiftKey: true }, true], [{ key: 'u', ctrlKey: true }, true], [{ key: 'c', ctrlKey: true }, false],
    [{ key: 'i', ctrlKey: true }, false], [{ key: 'F5' }, false], [{ key: 'u' }, false],
  ];
  for (const [e, want] of cases) assert.equal(isDevKey(e), want, JSON.stringify(e));
});

test('note search: every word must match, name matches first, then links', () => {
  const names = ['Cell Energy', 'Cells', 'Photosynthesis energy', 'History of cells', 'Mitochondria'];
  const g = new Graph({
    nodes: names.map((n, k) => ({ n, g: 0, l: 0, p: k === 4 ? 'Bio/Cells/Mitochondria' : `Bio/${n}`, m: 0, c: 0 })),
    links: [[1, 4], [1, 2], [3, 4]], groups: [{ name: 'Bio', color: '#fff' }],
  });
  assert.deepEqual(findNotes(g, 'cell'), [1, 0, 3, 4]);
  assert.deepEqual(findNotes(g, 'energy cell'), [0]);
  assert.deepEqual(findNotes(g, '   '), []);
  g.dead[1] = 1;
  assert.deepEqual(findNotes(g, 'cell'), [0, 3, 4]);
  assert.deepEqual(findNotes(g, 'cell', 2), [0, 3]);
});

test('the mini timer view', () => {
  assert.equal(formatTime(0), '00:00');
  assert.equal(formatTime(1499), '24:59');
  assert.equal(formatTime(-3), '00:00');
  assert.equal(formatTime(6000), '100:00');
  assert.equal(normalize(null), null);
  assert.equal(normalize({ left: null }), null, 'a record before the first state');
  const cases = [
    [{ left: 1500, mode: 'focus', running: false, focus: 25, brk: 5 }, 'Start', 0, '#7fe7ff'],
    [{ left: 1200, mode: 'focus', running: true, focus: 25, brk: 5 }, 'Pause', 0.2, '#7fe7ff'],
    [{ left: 1200, mode: 'focus', running: false, focus: 25, brk: 5 }, 'Resume', 0.2, '#7fe7ff'],
    [{ left: 150, mode: 'break', running: true, focus: 25, brk: 5 }, 'Pause', 0.5, '#30d158'],
    [{ left: 0, mode: 'focus', running: false, focus: 25, brk: 5 }, 'Start', 1, '#7fe7ff'],
  ];
  for (const [rec, label, prog, color] of cases) {
    const st = normalize(rec);
    assert.equal(buttonLabel(st), label, JSON.stringify(rec));
    assert.ok(Math.abs(progress(st) - prog) < 1e-9);
    assert.equal(barColor(st), color);
  }
  assert.equal(normalize({ left: 10, note: { evil: 1 } }).note, '');
});
