// The viewer's speed in Chromium and the server's memory, measured (not a
// test; the figures go to the issue):
//
//   node bench/bench_viewer.mjs QXREAD VIEWER_FIXTURE SYNC8 WIDE
//
// SYNC8 is the synchronous benchmark recording with statistics at three
// levels, as bench_envelope writes it (eight Float32 channels of 20 million
// samples, 645 MB; viewer_fixture sync8 FILE); WIDE a recording of many
// channels (viewer_fixture wide FILE 36424). Either is written first when
// it does not exist. Measured:
// - first paint: from navigation to the eight channels' envelopes of the
//   whole recording painted (performance.now() after the next frame);
// - a zoom or pan step: from the key to exact data painted, at every zoom
//   from the whole recording down to single samples;
// - a keystroke in the search of WIDE's channel list, until the list is
//   painted;
// - the server's peak resident memory after all of the above, beyond the
//   peak of a process that only opens the file with one reader
//   (viewer_fixture open FILE).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

import { chromiumPath, startServer } from '../tests/viewer/harness.mjs';

const [qxread, fixture, sync8, wide] = process.argv.slice(2);
if (!qxread || !fixture || !sync8 || !wide) {
  console.error('usage: node bench/bench_viewer.mjs QXREAD VIEWER_FIXTURE SYNC8 WIDE');
  process.exit(2);
}
process.env.QXREAD = qxread;
if (!fs.existsSync(sync8)) execFileSync(fixture, ['sync8', sync8]);
if (!fs.existsSync(wide)) execFileSync(fixture, ['wide', wide, '36424']);

const quantile = (v, q) => { const s = v.slice().sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(q * s.length))]; };
const fmt = (v) => v.toFixed(1);
const openOnly = (file) => Number(/(\d+)/.exec(execFileSync(fixture, ['open', file]).toString())[1]) / 1024;
function memory(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (k) => Number(new RegExp(`${k}:\\s+(\\d+)`).exec(status)[1]);
  return { rss: kb('VmRSS') / 1024, peak: kb('VmHWM') / 1024 };
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qxview-bench-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath(), headless: true, viewport: { width: 1600, height: 1400 },
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const page = await context.newPage();
const painted = () => page.evaluate(() => window.qxview.settled().then(() => new Promise((r) => requestAnimationFrame(() => r(performance.now())))));

// ---- the eight channels ----
const server = await startServer(sync8);
const firstPaint = [];
for (let i = 0; i < 10; i++) {
  await page.goto('about:blank');
  await page.goto(server.url + '#ch=0,1,2,3,4,5,6,7');
  firstPaint.push(await painted());
}
console.log(`first paint of 8 channels over the whole recording: median ${fmt(quantile(firstPaint, 0.5))} ms, max ${fmt(Math.max(...firstPaint))} ms (10 loads)`);

// A step's time, and when its last envelope had arrived (Resource Timing):
// the rest is the page's own work.
const served = [];
const step = async (key) => {
  const [total, last] = await page.evaluate(async (k) => {
    performance.clearResourceTimings();
    const t0 = performance.now();
    dispatchEvent(new KeyboardEvent('keydown', { key: k }));
    await window.qxview.settled();
    await new Promise((r) => requestAnimationFrame(() => r()));
    const ends = performance.getEntriesByType('resource').map((e) => e.responseEnd - t0);
    return [performance.now() - t0, Math.max(0, ...ends)];
  }, key);
  served.push(last);
  return total;
};
const steps = [];
const forms = new Set();
for (let round = 0; round < 3; round++) {
  await page.evaluate(() => dispatchEvent(new KeyboardEvent('keydown', { key: '0' })));
  await painted();
  // 20 s halved 22 times: about 5 µs, a few samples at 1 MHz.
  for (let z = 0; z < 22; z++) {
    steps.push(await step('+'));
    steps.push(await step('ArrowRight'));
    steps.push(await step('ArrowLeft'));
    forms.add(await page.evaluate(() => window.qxview.plots.map((p) => p.env.form).join()));
  }
  for (let z = 0; z < 22; z++) steps.push(await step('-'));
}
console.log(`zoom or pan step until exact data are painted: p50 ${fmt(quantile(steps, 0.5))} ms, p95 ${fmt(quantile(steps, 0.95))} ms, max ${fmt(Math.max(...steps))} ms (${steps.length} steps, forms seen: ${[...forms].map((f) => f.split(',')[0]).join(' ')}); the last answer of a step arrived after p50 ${fmt(quantile(served, 0.5))} ms, p95 ${fmt(quantile(served, 0.95))} ms`);
const after8 = memory(server.child.pid);
await server.stop();

// ---- the wide channel list ----
const wideServer = await startServer(wide);
await page.goto('about:blank');
await page.goto(wideServer.url);
await painted();
const total = await page.evaluate(() => window.qxview.channels.length);
const keys = [];
for (let round = 0; round < 3; round++) {
  for (const query of ['group 12 / signal 3', 'rack 17 bar', 'sensor 99']) {
    for (let n = 1; n <= query.length; n++) {
      keys.push(await page.evaluate(async (q) => {
        const input = document.getElementById('search');
        const t0 = performance.now();
        input.value = q;
        input.dispatchEvent(new Event('input'));
        await new Promise((r) => requestAnimationFrame(() => r()));
        return performance.now() - t0;
      }, query.slice(0, n)));
    }
    await page.evaluate(() => { const i = document.getElementById('search'); i.value = ''; i.dispatchEvent(new Event('input')); });
  }
}
console.log(`search in the list of ${total} channels: p50 ${fmt(quantile(keys, 0.5))} ms, p95 ${fmt(quantile(keys, 0.95))} ms, max ${fmt(Math.max(...keys))} ms per keystroke (${keys.length} keystrokes)`);
const afterWide = memory(wideServer.child.pid);
await wideServer.stop();

for (const [file, m] of [[sync8, after8], [wide, afterWide]]) {
  const reader = openOnly(file);
  console.log(`server memory beyond one open reader: ${file}: ${fmt(m.peak - reader)} MB (server peak ${fmt(m.peak)} MB, a reader alone ${fmt(reader)} MB)`);
}
await context.close();
fs.rmSync(profile, { recursive: true, force: true });
