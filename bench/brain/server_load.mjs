// The viewer's server under load, on loopback only: requests a second over one kept-alive
// connection and with a new connection each, then the time /version takes while 3,000
// connections hold a half-sent request head, and the engine's threads, descriptors and memory
// meanwhile. Starts its own engine on a two-note vault in a temporary home.
//   node bench/brain/server_load.mjs          (LF_BUILD_DIR: where LumenfoldEngine is)
import http from 'node:http';
import net from 'node:net';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { enginePath, freePort, tempDir, writeVault } from '../../tests/e2e/viewer_support.js';

const HALF_OPEN = 3000;

function get(agent, port, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/version', agent, headers }, (res) => {
      res.resume();
      res.on('end', resolve);
    });
    req.setTimeout(30000, () => req.destroy(new Error('timed out')));
    req.on('error', reject);
  });
}

async function rate(n, fn) {
  const t = performance.now();
  for (let k = 0; k < n; k++) await fn();
  return (n * 1000) / (performance.now() - t);
}

const home = tempDir('lf-bench-home-');
const port = await freePort();
const child = spawn(enginePath, ['brain', writeVault({ 'a.md': '[[b]]', 'b.md': '' }), '--no-open', '--port', String(port)], {
  env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), LUMENFOLD_HOME: join(home, 'lumenfold') },
  stdio: 'ignore',
});
const engine = { port, pid: child.pid };
for (let k = 0; ; k++) {
  try {
    await get(false, port, { Connection: 'close' });
    break;
  } catch (e) {
    if (k > 200 || child.exitCode !== null) throw e;
    await new Promise((r) => setTimeout(r, 100));
  }
}
try {
  const keep = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const kept = await rate(2000, () => get(keep, engine.port));
  keep.destroy();
  const fresh = await rate(1000, () => get(false, engine.port, { Connection: 'close' }));
  console.log(`kept-alive: ${kept.toFixed(0)} requests/s; a new connection each: ${fresh.toFixed(0)} requests/s`);

  const socks = [];
  await Promise.all(Array.from({ length: HALF_OPEN }, () => new Promise((resolve) => {
    const s = net.connect(engine.port, '127.0.0.1', () => { s.write('GET /version HTTP/1.1\r\nHost: 127.0.0.1\r\n'); resolve(); });
    s.on('error', resolve);
    s.on('close', resolve);
    socks.push(s);
  })));
  const times = [];
  for (let k = 0; k < 50; k++) {
    const t = performance.now();
    await get(false, engine.port, { Connection: 'close' });
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  const pid = engine.pid;
  const rss = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1];
  console.log(`/version beside ${HALF_OPEN} half-open connections: median ${times[25].toFixed(1)} ms, slowest ${times[49].toFixed(1)} ms`);
  console.log(`engine meanwhile: ${readdirSync(`/proc/${pid}/task`).length} threads, ${readdirSync(`/proc/${pid}/fd`).length} descriptors, ${(rss / 1024).toFixed(1)} MiB resident`);
  for (const s of socks) s.destroy();
} finally {
  child.kill('SIGTERM');
  rmSync(home, { recursive: true, force: true });
}
