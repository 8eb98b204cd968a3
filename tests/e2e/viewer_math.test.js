// The calculators against the live engine: a function typed into the graphing calculator gives
// its zeros and y-intercept on a canvas sized for a dense screen, tan(x) is drawn without lines
// at its asymptotes, the grade calculator works out the final, the quadratic solver answers,
// and the formula sheet is saved as an inbox note on disk. Screenshots go to build/screens/.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {mkdirSync, readFileSync, existsSync} from 'node:fs';
import {join} from 'node:path';
import {launch, startEngine, engineBuilt, enginePath, writeVault, until, buildDir} from './viewer_support.js';

const skip = engineBuilt() ? false : `the engine is not built (${enginePath})`;
const shots = join(buildDir, 'screens');
let chrome;

before(async () => {
  mkdirSync(shots, { recursive: true });
  if (!skip) chrome = await launch();
});
after(async () => {
  if (chrome) await chrome.close();
});

async function openTool(page, label) {
  await page.click('#more');
  await page.click(`#more-menu .menu-item >> text="${label}"`);
}

test('graph zeros, a grade, a quadratic and the formula sheet saved to the inbox', { skip }, async () => {
  const vault = writeVault({ '00 Inbox/Start.md': 'Hello\n', 'Math/Algebra.md': 'Quadratics [[Start]].\n' });
  const engine = await startEngine(vault);
  try {
    const page = await chrome.newPage();
    // A screen of pixel ratio 2: the graph's backing store must follow it.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send(
        'Emulation.setDeviceMetricsOverride', { width: 1280, height: 800, deviceScaleFactor: 2, mobile: false });
    await page.goto(engine.url);
    await page.waitForFunction(() => document.getElementById('status-state')?.textContent === 'Live, watching vault');

    // Graphing calculator: y₁ starts as 2x^2 - 3x - 2.
    await openTool(page, 'Graphing calculator');
    const win = '.win[data-win="graph"]';
    await page.waitForSelector(`${win} [data-zeros="0"]`);
    assert.equal(await page.textContent(`${win} [data-zeros="0"]`), 'y₁: zeros: x = -0.5, 2 · y-intercept: -2');
    await page.fill(`${win} [data-fn="1"]`, 'x^2 - 4');
    await page.waitForSelector(`${win} [data-zeros="1"]`);
    assert.equal(await page.textContent(`${win} [data-zeros="1"]`), 'y₂: zeros: x = -2, 2 · y-intercept: -4');
    await page.fill(`${win} [data-fn="2"]`, 'tan(x)');
    await page.fill(`${win} [data-fn="3"]`, 'sqrt(x +');
    await page.waitForSelector(`${win} [data-fn-error="3"] >> text="A bracket isn't closed."`);
    await page.waitForSelector(`${win} [data-zeros="2"]`);
    const canvas = await page.evaluate((w) => {
      const c = document.querySelector(`${w} canvas[data-graph]`);
      return { w: c.width, h: c.height, cw: c.clientWidth, ch: c.clientHeight, dpr: window.devicePixelRatio };
    }, win);
    assert.equal(canvas.dpr, 2);
    assert.equal(canvas.w, canvas.cw * 2);
    assert.equal(canvas.h, canvas.ch * 2);
    // tan(x) (y₃, green) is drawn, yet never as a vertical run down the canvas at an asymptote.
    const tan = await page.evaluate((w) => {
      const c = document.querySelector(`${w} canvas[data-graph]`);
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const green = (k) => d[k] < 110 && d[k + 1] > 160 && d[k + 2] < 140;
      const share = (col) => {
        let n = 0;
        for (let row = 0; row < c.height; row++)
          if (green((row * c.width + col) * 4)) n++;
        return n / c.height;
      };
      let worst = 0, all = 0;
      for (const x of [Math.PI / 2, -Math.PI / 2]) {
        const px = Math.round(((x + 10) / 20) * c.width);
        for (let col = px - 3; col <= px + 3; col++) worst = Math.max(worst, share(col));
      }
      for (let col = 0; col < c.width; col += 4) all += share(col);
      return { worst, all };
    }, win);
    assert.ok(tan.all > 0.5, `tan(x) is not drawn (${tan.all})`);
    const joined = tan.worst;
    assert.ok(joined < 0.5, `an asymptote is joined (${joined})`);
    // Hover readout names every curve.
    const box = await page.locator(`${win} canvas[data-graph]`).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForSelector(`${win} [data-readout] >> text=/^x = -?0(\\.\\d+)?  ·  y₁ = /`);
    await page.screenshot({ path: join(shots, 'graph.png') });
    // The functions are kept in the settings on the server.
    await until(async () => {
      const s = await fetch(`${engine.url}settings`).then((r) => r.json());
      return s.graph && s.graph.f[1] === 'x^2 - 4';
    }, 'the graph functions to reach the server');

    // Grade calculator: now 85, final 20 %, goal 90 needs 110 %.
    await openTool(page, 'Grade calculator');
    const gw = '.win[data-win="grades"]';
    await page.fill(`${gw} [data-calc="now"]`, '85');
    await page.fill(`${gw} [data-calc="w"]`, '20');
    await page.fill(`${gw} [data-calc="goal"]`, '90');
    await page.waitForSelector(`${gw} [data-calc-need] >> text="110%"`);
    assert.match(
        await page.textContent(`${gw} [data-calc-need]`),
        /That's above 100%, so the final alone can't get you there\./);
    await page.fill(`${gw} [data-cat-s="0"]`, '92');
    await page.waitForSelector(`${gw} [data-calc-avg] >> text="92% weighted average of the 1 category with a score"`);
    await page.fill(`${gw} [data-cat-s="1"]`, '80');
    await page.waitForSelector(`${gw} [data-calc-avg] >> text="87.2% weighted average"`);
    await page.click(`${gw} >> text="Use"`);
    await page.fill(`${gw} [data-calc="goal"]`, '85');
    await page.waitForSelector(`${gw} [data-calc-need] >> text="76.2%"`);
    await page.screenshot({ path: join(shots, 'grades.png') });

    // Quadratic solver, then "Graph it".
    await openTool(page, 'Math tools');
    const mw = '.win[data-win="mathtools"]';
    await page.fill(`${mw} [data-q="expr"]`, '2x^2 - 3x - 2 = 0');
    await page.click(`${mw} [data-q-solve]`);
    await page.waitForSelector(`${mw} [data-q-roots] >> text="x = -0.5 and x = 2"`);
    assert.match(await page.textContent(`${mw} [data-q-out]`), /Exact: x = -1\/2 and x = 2/);
    assert.match(await page.textContent(`${mw} [data-q-out]`), /Vertex: \(0\.75, -3\.125\)/);
    await page.screenshot({path: join(shots, 'quadratic.png')});
    await page.fill(`${mw} [data-q="expr"]`, 'x^3 + 1');
    await page.click(`${mw} [data-q-solve]`);
    await page.waitForSelector(`${mw} [data-q-out] >> text="That isn't a quadratic of the form ax² + bx + c."`);
    await page.screenshot({ path: join(shots, 'mathtools.png') });

    // Formula sheet: search, then save to the inbox on disk.
    await openTool(page, 'Formula sheet');
    await page.fill(`${mw} [data-formula-q]`, 'quadratic');
    await page.waitForSelector(`${mw} [data-formula="Quadratic formula"]`);
    assert.equal(await page.locator(`${mw} [data-formula]`).count(), 1);
    await page.click(`${mw} [data-formula-save]`);
    const file = join(vault, '00 Inbox', 'Formula Sheet.md');
    await until(async () => existsSync(file), 'the formula sheet note on disk');
    const text = readFileSync(file, 'utf8');
    assert.match(text, /## Algebra 2/);
    assert.match(text, /- \*\*Quadratic formula:\*\* x = \(−b ± √\(b² − 4ac\)\) \/ 2a/);
    assert.match(text, /## Science/);
    assert.deepEqual(page.errors, []);
  } finally {
    await engine.stop();
  }
});
