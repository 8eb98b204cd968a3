// The viewer page on its own: documents put into the bundled template the way the engine does,
// opened from a file like a saved page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch, staticPage, makeDocument, litFraction, tempDir, waitForLit, frames } from './viewer_support.js';

let chrome;
const shots = process.env.LF_SHOTS || tempDir('lf-shots-');

before(async () => {
  chrome = await launch();
});
after(async () => {
  await chrome.close();
});

async function open(doc, query = '') {
  const page = await chrome.newPage();
  await page.goto(`file://${staticPage(doc)}${query}`);
  // Saved pages share the browser's storage; every test starts from the defaults.
  if (await page.evaluate(() => { const had = localStorage.length > 0; localStorage.clear(); return had; })) await page.reload();
  await page.waitForSelector('#status-counts');
  return page;
}

test('the network draws: visible neurons, counts, legend, no script errors', async () => {
  const doc = makeDocument(400);
  const page = await open(doc);
  // Drawn: the worker's sprite sets have come back, stamps are made from them and orbs glow.
  await page.waitForFunction(() => {
    const { app } = window.MindAtlas;
    const sets = [...app.sprites.sprites.values()];
    return sets.length >= 5 && sets.every((s) => s.sharp instanceof ImageBitmap) && app.sprites.atSize.size > 50
      && app.renderer.base?.count >= 10;
  }, null, { polling: 100, timeout: 60000 });
  await waitForLit(page, 0.02);
  await page.screenshot({ path: join(shots, 'viewer-static.png') });
  assert.equal(await page.textContent('#status-counts'), `400 notes · ${doc.links.length} links`);
  assert.match(await page.textContent('#status-state'), /^\d+ signals? firing$/);
  assert.deepEqual(await page.$$eval('#legend .legend-name', (els) => els.map((e) => e.textContent).sort()),
    ['Biology', 'Chemistry', 'Diary', 'History', 'Ideas']);
  assert.equal(await page.title(), 'Test Vault');
  assert.equal(await page.$('#feed'), null, 'a static page has no activity feed');
  // The neuron images came from the sprite worker, and the glows were added with SIMD, exactly
  // as script adds them.
  const made = await page.evaluate(() => {
    const { app } = window.MindAtlas;
    const sets = [...app.sprites.sprites.values()];
    const b = app.renderer.base;
    const script = new b.constructor(null);
    script.adopt(b.key, b.w, b.h, b.ready);
    const want = new Uint32Array(b.w * b.h);
    script.paint(want, b.colors, b.orbs, b.count);
    const got = new Uint32Array(b.w * b.h);
    b.paint(got, b.colors, b.orbs, b.count);
    const background = new Uint32Array(script.ready.buffer, script.ready.byteOffset, got.length);
    let differ = 0, lit = 0;
    for (let i = 0; i < got.length; i++) {
      if (got[i] !== want[i]) differ++;
      if (want[i] !== background[i]) lit++;
    }
    return {
      worker: !!app.sprites.worker,
      sets: sets.length,
      bitmaps: sets.every((s) => [s.sharp, ...s.small, s.blur, s.blurSmall].every((img) => img instanceof ImageBitmap)),
      stamps: app.sprites.atSize.size,
      adder: !!b.adder,
      glows: b.count,
      lit,
      differ,
    };
  });
  assert.ok(made.worker && made.sets >= 5 && made.bitmaps, JSON.stringify(made));
  assert.ok(made.stamps > 50, `stamps made from them: ${made.stamps}`);
  // Some notes are orbs (how many depends on how far the layout got); their glows light pixels.
  assert.ok(made.adder && made.glows >= 10 && made.lit > 1000, JSON.stringify(made));
  assert.equal(made.differ, 0, 'SIMD and script bases differ');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a big vault lays out in a worker, and its settled links come from the link worker', async () => {
  const page = await open(makeDocument(1600));
  await page.waitForFunction(() => (window.MindAtlas.app.simHost?.taken ?? 0) > 20, null, { polling: 100, timeout: 60000 });
  const layout = await page.evaluate(() => {
    const { app } = window.MindAtlas;
    const g = app.graph;
    let finite = true, far = 0;
    for (let i = 0; i < g.n * 3; i++) finite &&= Number.isFinite(g.pos[i]);
    for (let i = 0; i < g.n; i++) far = Math.max(far, Math.hypot(g.pos[i * 3], g.pos[i * 3 + 1], g.pos[i * 3 + 2]));
    return {
      taken: app.simHost?.taken ?? 0, dropped: app.simHost?.dropped ?? 0, failed: app.simHost?.failed, alpha: app.sim.alpha, finite, far,
      running: app.sim.running, linkWorker: Boolean(app.renderer.linkWorker), pen: Boolean(app.renderer.pen),
    };
  });
  assert.ok(layout.taken > 20, `steps from the worker: ${layout.taken}`);
  assert.equal(layout.failed, false);
  // Nothing reheated it, so every step it cooled by came from the worker.
  assert.ok(Math.abs(layout.alpha / 0.988 ** layout.taken - 1) < 1e-4, `alpha ${layout.alpha} after ${layout.taken} steps`);
  assert.ok(layout.finite);
  assert.ok(layout.far > 100, `the notes spread out from their first shells: ${layout.far}`);
  // While the layout runs the page strokes its links itself, into its frame, and starts no
  // link worker beside it.
  assert.ok(layout.running && layout.pen, JSON.stringify(layout));
  assert.equal(layout.linkWorker, false);
  // Settled, the links come as pixels from the link worker on most frames.
  const links = await page.evaluate(async () => {
    const { app } = window.MindAtlas;
    while (app.sim.running) app.sim.step(app.cfg);
    const r = app.renderer;
    const nextFrame = () => new Promise((res) => requestAnimationFrame(res));
    // Settled: the link worker starts and its first base comes back.
    for (let k = 0; !(r.linkWorker && r.linkWorker.ready); k++) {
      if (k > 5000 || (r.linkWorker && !r.linkWorker.worker)) return { started: false };
      await nextFrame();
    }
    const draw = r.links.draw.bind(r.links);
    let here = 0;
    r.links.draw = (ctx, sc) => { here++; return draw(ctx, sc); };
    const frames = 60;
    for (let k = 0; k < frames; k++) await nextFrame();
    r.links.draw = draw;
    return { started: true, here, frames };
  });
  assert.ok(links.started, 'the link worker started and sent a base');
  assert.ok(links.here < links.frames / 2, `links stroked on the page in ${links.here} of ${links.frames} frames`);
  // The worker makes the frame's base: the page's background with the glows it was sent,
  // exactly, and the links drawn in script on top, which look like the same scene stroked by
  // the canvas and added: the same ink in each colour, on the same pixels.
  const same = await page.evaluate(async () => {
    const { app } = window.MindAtlas;
    const r = app.renderer;
    const lw = r.linkWorker;
    let answer = null;
    let answered = null;
    const asked = await new Promise((res) => {
      const request = lw.request.bind(lw);
      lw.request = (id, w, h, dpr, scene, base, colors, orbs) => {
        // The glows go to the worker and are gone from here once sent: kept as they were.
        const copy = { id, w, h, dpr, scene, key: base.key, ready: base.ready.slice(), colors: colors.slice(), orbs: orbs.slice() };
        const sent = request(id, w, h, dpr, scene, base, colors, orbs);
        if (sent) {
          lw.request = request;
          // The answer is copied as it arrives: its buffer goes back to the worker with the
          // next request, a frame later.
          answered = new Promise((done) => {
            const take = (e) => {
              if (e.data.id !== id) return;
              answer = e.data.pixels ? new Uint32Array(e.data.pixels.slice().buffer) : 'skipped';
              lw.worker.removeEventListener('message', take);
              done();
            };
            lw.worker.addEventListener('message', take);
          });
          res(copy);
        }
        return sent;
      };
    });
    await answered;
    if (!(answer instanceof Uint32Array)) return { answer };
    const { w, h, dpr, scene } = asked;
    const mine = answer;
    const layer = new r.base.constructor();
    layer.adopt(asked.key, w, h, asked.ready);
    const base = new Uint32Array(w * h);
    layer.paint(base, asked.colors, asked.orbs);
    const links = new OffscreenCanvas(w, h);
    const lctx = links.getContext('2d');
    lctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    r.links.draw(lctx, scene);
    const cv = new OffscreenCanvas(w, h);
    const ctx = cv.getContext('2d', { willReadFrequently: true });
    ctx.putImageData(new ImageData(new Uint8ClampedArray(base.buffer), w, h), 0, 0);
    ctx.globalCompositeOperation = 'lighter';
    ctx.drawImage(links, 0, 0);
    const theirs = new Uint32Array(ctx.getImageData(0, 0, w, h).data.buffer);
    const sum = [0, 0, 0, 0, 0, 0];
    let both = 0, onlyMine = 0, onlyTheirs = 0, under = 0;
    for (let o = 0; o < w * h; o++) {
      let m = 0, t = 0;
      for (let c = 0; c < 3; c++) {
        const b = (base[o] >>> (8 * c)) & 255;
        const dm = ((mine[o] >>> (8 * c)) & 255) - b, dt = ((theirs[o] >>> (8 * c)) & 255) - b;
        if (dm < 0) under++;
        sum[c] += dm;
        sum[3 + c] += dt;
        m = Math.max(m, dm);
        t = Math.max(t, dt);
      }
      if (m > 8 && t > 8) both++;
      else if (m > 8) onlyMine++;
      else if (t > 8) onlyTheirs++;
    }
    return { sum, both, onlyMine, onlyTheirs, under };
  });
  assert.ok(same && !same.answer, `the base asked for came back: ${JSON.stringify(same)}`);
  assert.equal(same.under, 0, 'the background and glows sent, with ink only added');
  for (let c = 0; c < 3; c++) {
    const [m, t] = [same.sum[c], same.sum[3 + c]];
    assert.ok(t > 1000 && Math.abs(m - t) / t < 0.1, `channel ${c}: ${Math.round(m)} drawn in script, ${Math.round(t)} by the canvas`);
  }
  assert.ok(same.both > 10 * (same.onlyMine + same.onlyTheirs), `inked pixels: ${JSON.stringify(same)}`);
  assert.ok(await litFraction(page) > 0.02);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a static page without notes shows only the notice', async () => {
  const page = await chrome.newPage();
  const doc = { ...makeDocument(0), nodes: [{ n: 'Gone', g: 0, l: 0, p: 'Gone', m: 0, c: 0, x: 1 }] };
  await page.goto(`file://${staticPage(doc)}`);
  await page.waitForSelector('#empty');
  assert.equal((await page.innerText('body')).trim(), 'No notes found in this vault.');
  assert.equal(await page.$('#view'), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('clicking a note selects it; the info panel lists it and its connections', async () => {
  const doc = makeDocument(60);
  const page = await open(doc);
  // The view at rest: no spin, the layout settled and the camera still, so the note stays
  // where it is seen until the click lands.
  const at = await page.evaluate(async () => {
    const { app } = window.MindAtlas;
    app.cfg.spin = false;
    while (app.sim.running) app.sim.step(app.cfg);
    const g = app.graph;
    const next = () => new Promise((r) => requestAnimationFrame(r));
    let prev = null;
    for (let still = 0, k = 0; still < 10 && k < 20000; k++) {
      await next();
      const now = [Float64Array.from(g.sx.subarray(0, g.n)), Float64Array.from(g.sy.subarray(0, g.n))];
      let moved = 0;
      if (prev) for (let i = 0; i < g.n; i++) moved = Math.max(moved, Math.abs(now[0][i] - prev[0][i]), Math.abs(now[1][i] - prev[1][i]));
      still = prev && moved < 0.05 ? still + 1 : 0;
      prev = now;
    }
    // The note nearest the middle of the screen, clicked the way a person would.
    let best = -1;
    let bd = Infinity;
    for (let i = 0; i < g.n; i++) {
      const d = Math.hypot(g.sx[i] - app.w / 2, g.sy[i] - app.h / 2);
      if (g.ss[i] > 0 && d < bd) { bd = d; best = i; }
    }
    return { x: g.sx[best], y: g.sy[best] };
  });
  await page.mouse.click(at.x, at.y);
  await page.waitForSelector('#info:not([hidden])');
  const name = await page.textContent('#info-name');
  const node = doc.nodes.find((n) => n.n === name);
  assert.ok(node, `selected a real note: ${name}`);
  assert.ok((await page.textContent('#info')).includes(`${node.p}.md`));
  const degree = doc.links.filter(([a, b]) => doc.nodes[a] === node || doc.nodes[b] === node).length;
  assert.equal(await page.$$eval('#info .info-links li', (l) => l.length), degree);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#info[hidden]', { state: 'attached' });
  await page.close();
});

test('search suggests notes, arrows move, Enter selects', async () => {
  const page = await open(makeDocument(120));
  await page.keyboard.press('/');
  await page.keyboard.type('Note 11');
  await page.waitForSelector('#suggest:not([hidden])');
  const names = await page.$$eval('#suggest .s-name', (els) => els.map((e) => e.textContent));
  assert.ok(names.length >= 2 && names.every((n) => n.startsWith('Note 11')), names.join());
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#info:not([hidden])');
  assert.equal(await page.textContent('#info-name'), names[1]);
  await page.click('#search');
  await page.keyboard.press('Escape');
  assert.equal(await page.inputValue('#search'), '');
  await page.close();
});

test('number keys change the shape and the shape survives a reload', async () => {
  const page = await open(makeDocument(150));
  await page.keyboard.press('3');
  // Saved to the browser's storage shortly after the change.
  await page.waitForFunction(() => (localStorage.getItem('mindAtlasSettings') || '').includes('"shape":"sphere"'));
  await page.reload();
  await page.waitForSelector('#status-counts');
  await page.click('#more');
  await page.click('text=Adjust the look');
  assert.equal(await page.$eval('select[data-key="shape"]', (s) => s.value), 'sphere');
  await page.close();
});

test('a light background turns the page light', async () => {
  const page = await open(makeDocument(100));
  await page.click('#more');
  await page.click('text=Adjust the look');
  await page.selectOption('select[data-key="palette"]', 'paper');
  await page.waitForFunction(() => document.body.classList.contains('light'));
  await frames(page, 3);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('view')).mixBlendMode), 'multiply');
  await page.screenshot({ path: join(shots, 'viewer-light.png') });
  await page.close();
});

test('hiding a region in the legend hides its notes from picking and counts stay', async () => {
  const doc = makeDocument(100);
  const page = await open(doc);
  await page.click('#legend .legend-row:has-text("Biology")');
  const hidden = await page.evaluate(() => {
    const { app } = window.MindAtlas;
    const g = app.graph;
    let visibleBiology = 0;
    for (let i = 0; i < g.n; i++) if (g.groups[g.grp[i]].name === 'Biology' && app.isVisible(i)) visibleBiology++;
    return visibleBiology;
  });
  assert.equal(hidden, 0);
  assert.equal(await page.getAttribute('#legend .legend-row:has-text("Biology")', 'aria-pressed'), 'false');
  await page.close();
});

test('in an app window the title bar, and the browser habits are off', async () => {
  const page = await open(makeDocument(30), '?app=webview');
  assert.equal(await page.textContent('.tb-title'), 'Test Vault');
  assert.equal(await page.textContent('.tb-sub'), 'Mind Atlas · v23');
  assert.equal(await page.$$eval('.lights .light', (l) => l.length), 3);
  const blocked = await page.evaluate(() => {
    const fire = (type, init, target = document.body) => {
      const e = type === 'contextmenu' ? new MouseEvent(type, { bubbles: true, cancelable: true }) : new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    };
    const input = document.getElementById('search');
    return {
      menu: fire('contextmenu'), menuInField: fire('contextmenu', {}, input), f12: fire('keydown', { key: 'F12' }),
      inspect: fire('keydown', { key: 'I', ctrlKey: true, shiftKey: true }), source: fire('keydown', { key: 'u', ctrlKey: true }),
      underlineInField: fire('keydown', { key: 'u', ctrlKey: true }, input),
    };
  });
  assert.deepEqual(blocked, { menu: true, menuInField: false, f12: true, inspect: true, source: true, underlineInField: false });
  const edge = await open(makeDocument(30), '?app=edge');
  assert.equal(await edge.$$eval('.lights', (l) => l.length), 0, 'the browser frame has its own buttons');
  assert.equal(await edge.$$eval('.light.close', (l) => l.length), 1);
  const tab = await open(makeDocument(30));
  assert.equal(await tab.$('#titlebar'), null);
  assert.equal(await tab.evaluate(() => { const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true }); document.body.dispatchEvent(e); return e.defaultPrevented; }), false);
  for (const p of [page, edge, tab]) await p.close();
});

test('note names holding markup and script ends show as text and run nothing', async () => {
  const evil = ['<img src=x onerror="window.__pwned=1">', '</script><script>window.__pwned=2</script>', '"><svg onload=window.__pwned=3>'];
  const doc = makeDocument(12);
  evil.forEach((name, k) => { doc.nodes[k].n = name; doc.nodes[k].p = `Biology/${name}`; });
  doc.groups[0].name = '<b onmouseover=window.__pwned=4>Bio</b>';
  doc.vault = '<i>Vault</i>';
  const page = await open(doc, '?app=webview');
  await page.keyboard.press('/');
  await page.keyboard.type('<');
  await page.waitForSelector('#suggest:not([hidden])');
  const shown = await page.$$eval('#suggest .s-name', (els) => els.map((e) => e.textContent).sort());
  assert.deepEqual(shown, [...evil].sort());
  await page.keyboard.press('Enter');
  await page.waitForSelector('#info:not([hidden])');
  await page.hover('#legend .legend-row');
  // No element came from a name, so no handler of one can run later.
  // (The page draws its own icons as SVG; none of them carries a handler.)
  assert.equal(await page.$$eval('img, [onerror], [onload], [onmouseover]', (els) => els.length), 0, 'no element came from a name');
  assert.equal(await page.$$eval('svg', (els) => els.filter((e) => /onload|onerror|onmouseover/.test(e.outerHTML)).length), 0, 'no svg came from a name');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.textContent('#vault-name'), '<i>Vault</i>');
  assert.equal(await page.textContent('.tb-title'), '<i>Vault</i>');
  assert.ok((await page.textContent('#legend')).includes('<b onmouseover=window.__pwned=4>Bio</b>'));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('tool windows move on the grid, resize, stack by the last click and remember their place', async () => {
  const page = await open(makeDocument(40));
  await page.click('#more');
  await page.click('text=Adjust the look');
  await page.click('#more');
  await page.click('text=Keyboard shortcuts');
  const z = (id) => page.$eval(`[data-win="${id}"]`, (e) => Number(e.style.zIndex));
  assert.ok(await z('shortcuts') > await z('adjust'), 'the window opened last is in front');
  await page.click('[data-win="adjust"] .win-body', { position: { x: 5, y: 5 } });
  assert.ok(await z('adjust') > await z('shortcuts'), 'a click brings a window to the front');
  assert.ok(await page.$eval('[data-win="adjust"]', (e) => e.classList.contains('active')));

  const head = await page.$('[data-win="adjust"] .win-head');
  const box = await head.boundingBox();
  await page.mouse.move(box.x + 30, box.y + 10);
  await page.mouse.down();
  await page.mouse.move(box.x - 200, box.y + 107, { steps: 5 });
  await page.mouse.up();
  const pos = await page.$eval('[data-win="adjust"]', (e) => [parseFloat(e.style.left), parseFloat(e.style.top)]);
  assert.deepEqual(pos.map((v) => v % 16), [0, 0], `snapped to the 16-pixel grid: ${pos}`);
  const corner = await (await page.$('[data-win="adjust"] .win-resize')).boundingBox();
  await page.mouse.move(corner.x + 5, corner.y + 5);
  await page.mouse.down();
  await page.mouse.move(corner.x - 60, corner.y - 100, { steps: 4 });
  await page.mouse.up();
  const size = await page.$eval('[data-win="adjust"]', (e) => [e.offsetWidth, e.offsetHeight]);
  assert.ok(size[0] < 330 && size[1] < 560, `resized: ${size}`);

  // Escape closes the window in front; the place is kept for the next visit.
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('[data-win="adjust"]'), true);
  await page.waitForFunction(() => (localStorage.getItem('mindAtlasSettings') || '').includes('"adjust"'));
  await page.reload();
  await page.waitForSelector('#status-counts');
  await page.click('#more');
  await page.click('text=Adjust the look');
  const again = await page.$eval('[data-win="adjust"]', (e) => [parseFloat(e.style.left), parseFloat(e.style.top)]);
  assert.deepEqual(again, pos);
  await page.close();
});

// Boxes of the fixed panels that are shown, by name.
function panelBoxes(page) {
  return page.evaluate(() => {
    const out = {};
    for (const [name, sel] of Object.entries({ titlebar: '#titlebar', header: '#header', search: '.search', more: '#more', info: '#info', legend: '#legend', feed: '#feed', stats: '#stats' })) {
      const e = document.querySelector(sel);
      if (!e || e.offsetParent === null) continue;
      const r = e.getBoundingClientRect();
      out[name] = { x: r.left, y: r.top, r: r.right, b: r.bottom };
    }
    return out;
  });
}

const alphaOf = (page, sel) => page.$eval(sel, (e) => {
  const m = /rgba?\(([^)]+)\)/.exec(getComputedStyle(e).backgroundColor);
  const parts = m ? m[1].split(',').map(Number) : [];
  return parts.length === 4 ? parts[3] : 1;
});

test('at the window size and at the smallest one no two panels overlap, and what lies over a panel is opaque', async () => {
  const groups = Array.from({ length: 16 }, (_, k) => `Region with a longer name ${k + 1}`);
  const doc = { ...makeDocument(400, { groups }), demo: true, vault: 'A vault whose name is long enough to wrap onto two lines' };
  // The app window at its own size and its smallest, and a browser tab (no title bar).
  for (const [width, height, wantFeed, query] of [[1280, 820, true, '?app=webview'], [760, 520, false, '?app=webview'], [900, 560, true, '']]) {
    const page = await open(doc, query);
    await page.setViewportSize({ width, height });
    // The note with the most links, so the info panel is as long as it gets.
    await page.evaluate(() => {
      const { app } = window.MindAtlas;
      app.cfg.spin = false;
      let best = 0;
      for (let i = 0; i < app.graph.n; i++) if (app.graph.deg[i] > app.graph.deg[best]) best = i;
      app.select(best, { burst: false });
    });
    await page.waitForSelector('#info:not([hidden])');
    await page.waitForSelector('#feed-list .feed-row', { state: wantFeed ? 'visible' : 'attached' });
    const boxes = await panelBoxes(page);
    const shown = Object.keys(boxes).sort();
    const want = ['header', 'info', 'legend', 'more', 'search', 'stats'].concat(wantFeed ? ['feed'] : [], query ? ['titlebar'] : []).sort();
    assert.deepEqual(shown, want, `${width}x${height}`);
    for (const [name, b] of Object.entries(boxes)) {
      assert.ok(b.x >= 0 && b.y >= 0 && b.r <= width && b.b <= height && b.r - b.x > 20 && b.b - b.y > 20, `${name} inside ${width}x${height}: ${JSON.stringify(b)}`);
    }
    const names = Object.keys(boxes);
    for (let i = 0; i < names.length; i++) {
      for (let j = i + 1; j < names.length; j++) {
        const a = boxes[names[i]], c = boxes[names[j]];
        const overlap = Math.min(a.r, c.r) - Math.max(a.x, c.x) > 0 && Math.min(a.b, c.b) - Math.max(a.y, c.y) > 0;
        assert.ok(!overlap, `${names[i]} ${JSON.stringify(a)} and ${names[j]} ${JSON.stringify(c)} overlap at ${width}x${height}`);
      }
    }
    await page.screenshot({ path: join(shots, `viewer-panels-${width}x${height}.png`) });
    // The More menu, the Adjust window and the suggestions lie over the feed and other
    // panels: opaque, whatever the panels' own opacity, so no text shows through.
    await page.click('#more');
    await page.waitForSelector('#more-menu:not([hidden])');
    assert.ok(await alphaOf(page, '#more-menu') >= 0.99);
    await page.screenshot({ path: join(shots, `viewer-menu-${width}x${height}.png`) });
    await page.click('text=Adjust the look');
    await page.waitForSelector('[data-win="adjust"]');
    assert.ok(await alphaOf(page, '[data-win="adjust"]') >= 0.99);
    await page.fill('#search', 'Note 1');
    await page.waitForSelector('#suggest:not([hidden])');
    assert.ok(await alphaOf(page, '#suggest') >= 0.99);
    await page.screenshot({ path: join(shots, `viewer-adjust-${width}x${height}.png`) });
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});
