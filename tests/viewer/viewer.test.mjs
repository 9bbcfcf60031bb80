// The viewer in a real browser: qxread view serves a kit recording, Chromium
// shows it, and what the page plots is read back and compared with the
// library's envelope of the same range. Also the server's refusals.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { distinctColours, get, launchBrowser, libraryEnvelope, startServer, writeFixture } from './harness.mjs';

const artifacts = process.env.QX_ARTIFACTS || fs.mkdtempSync(path.join(os.tmpdir(), 'qxview-shots-'));
fs.mkdirSync(artifacts, { recursive: true });
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qxview-test-'));
const expected = writeFixture(dir);
const file = path.join(dir, 'view.dat');
const [gapStart, gapEnd] = [expected.periods[0][1], expected.periods[1][0]];

let server, context, page;
const foreign = [];
const problems = [];

before(async () => {
  server = await startServer(file);
  context = await launchBrowser();
  page = await context.newPage();
  page.on('request', (r) => { if (!r.url().startsWith(server.origin + '/')) foreign.push(r.url()); });
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
});

after(async () => {
  if (context) await context.close();
  if (server) await server.stop();
  fs.rmSync(dir, { recursive: true, force: true });
});

async function open(hash) {
  // A new load each time, not a move within the page.
  await page.goto('about:blank');
  await page.goto(server.url + (hash ? '#' + hash : ''));
  await page.evaluate(() => window.qxview.settled());
}

const settle = () => page.evaluate(() => window.qxview.settled());
const range = () => page.evaluate(() => window.qxview.range.slice());

// What the page holds for every plot: its request, the decoded answer and
// the data handed to the chart.
function plots() {
  return page.evaluate(() => window.qxview.plots.map((p) => ({
    ch: p.ch.index, error: p.error, request: p.env && p.env.request, form: p.env && p.env.form,
    reducedOnly: Boolean(p.env && p.env.reducedOnly), label: p.form.textContent,
    env: p.env && Object.fromEntries(Object.entries(p.env)
      .filter(([, v]) => ArrayBuffer.isView(v)).map(([k, v]) => [k, Array.from(v)])),
    data: p.u.data.map((a) => Array.from(a)),
  })));
}

// Column j of an envelope of [t0, t1) covers [e_j, e_j+1), e_j = t0 + (t1 - t0) * j / w.
function columnOf(t, t0, t1, w) {
  const edge = (j) => (j >= w ? t1 : t0 + (t1 - t0) * j / w);
  let j = Math.min(w - 1, Math.max(0, Math.floor((t - t0) / (t1 - t0) * w)));
  while (j > 0 && t < edge(j)) j--;
  while (j < w - 1 && t >= edge(j + 1)) j++;
  return j;
}

const same = (a, b) => (Number.isNaN(a) && (b === null || Number.isNaN(b))) || a === b;

// Every plot shows exactly the library's envelope of its range: the same
// columns, or the same raw values when the range holds few, and the chart
// draws nothing but those columns' minima and maxima.
async function assertPlotsAreLibraryEnvelopes(recording = file) {
  const list = await plots();
  assert.ok(list.length > 0, 'no plot');
  for (const p of list) {
    assert.equal(p.error, null, `plot of channel ${p.ch}: ${p.error}`);
    const { t0, t1, columns } = p.request;
    const [r0, r1] = await range();
    assert.deepEqual([t0, t1], [r0, r1], 'the plot shows the current range');
    const ref = libraryEnvelope(recording, p.ch, t0, t1, columns);
    const label = `channel ${p.ch} over [${t0}, ${t1}) in ${columns} columns`;
    if ((ref.flags & 2) && !(ref.flags & 1)) {
      assert.equal(p.form, 'raw', label);
      assert.deepEqual(p.env.t, ref.raw.map((r) => r[0]), label);
      assert.deepEqual(p.env.v, ref.raw.map((r) => r[1]), label);
      // The chart draws the values, broken at storing gaps.
      const drawn = p.data[0].map((x, k) => [x, p.data[1][k]]).filter(([, v]) => v !== null);
      assert.deepEqual(drawn, p.env.t.map((t, k) => [t, p.env.v[k]]), label);
      assertNoBridge(p.data, label);
      continue;
    }
    assert.equal(p.form, 'envelope', label);
    assert.equal(p.reducedOnly, (ref.flags & 1) === 1, `${label}: statistics only`);
    assert.equal(ref.columns.length, columns);
    const fields = ['min', 'max', 'first', 'last', 'tFirst', 'tLast'];
    ref.columns.forEach((c, i) => {
      assert.equal(p.env.count[i], c[6], `${label}: count of column ${i}`);
      fields.forEach((f, k) => assert.ok(same(p.env[f][i], c[k]), `${label}: ${f} of column ${i}: ${p.env[f][i]} != ${c[k]}`));
    });
    // The chart: every point it draws is a column's minimum and maximum
    // at a time inside that column; every non-empty column is drawn.
    const [x, lo, hi] = p.data;
    const drawn = new Set();
    for (let k = 0; k < x.length; k++) {
      if (lo[k] === null) continue;
      const j = columnOf(x[k], t0, t1, columns);
      const c = ref.columns[j];
      assert.ok(c[6] > 0, `${label}: a point at ${x[k]} in empty column ${j}`);
      assert.ok(x[k] >= c[4] && x[k] <= c[5], `${label}: point at ${x[k]} outside its column's values`);
      assert.deepEqual([lo[k], hi[k]], [c[0], c[1]], `${label}: column ${j}`);
      drawn.add(j);
    }
    ref.columns.forEach((c, j) => { if (c[6] > 0) assert.ok(drawn.has(j), `${label}: column ${j} not drawn`); });
    assertNoBridge(p.data, label);
  }
}

// No line of the chart crosses a storing gap: two points joined by a line
// (both drawn, one after the other) never lie on both sides of one.
function assertNoBridge([x, y], label) {
  for (let k = 1; k < x.length; k++) {
    if (y[k - 1] === null || y[k] === null) continue;
    for (let g = 1; g < expected.periods.length; g++) {
      const [stop, start] = [expected.periods[g - 1][1], expected.periods[g][0]];
      assert.ok(!(x[k - 1] < stop && x[k] >= start), `${label}: a line from ${x[k - 1]} to ${x[k]} bridges the gap`);
    }
  }
}

// Where the plot area of plot k lies on the page.
async function plotBox(k = 0) {
  return page.locator('.plot').nth(k).locator('.u-over').boundingBox();
}

describe('the page', () => {
  test('lists the channels and searches name, unit, description and kind', async () => {
    await open('');
    const names = () => page.locator('#list .row .n').allTextContents();
    assert.equal(await page.locator('#found').textContent(), `${expected.channels.length} of ${expected.channels.length} channels`);
    assert.deepEqual(await names(), expected.channels.map((c) => c.name + (c.unit ? ` [${c.unit}]` : '')));
    for (const [query, name] of [['inlet', 'Pressure'], ['°c', 'Temperature'], ['GEARBOX axial', 'Vibration'],
      ['asynchronous', 'Speed'], ['km/h', 'Speed']]) {
      await page.fill('#search', query);
      assert.deepEqual((await names()).map((n) => n.split(' [')[0]), [name], `search "${query}"`);
    }
    // A text channel is listed but cannot be plotted; markup in its
    // description is text, and did not end the page's script.
    await page.fill('#search', 'comment');
    assert.equal(await page.title(), 'view.dat – qxread view');
    const comment = expected.channels.find((c) => c.name === 'Comment');
    assert.ok((await page.locator('#list .row', { hasText: 'Comment' }).locator('.m').textContent()).endsWith(comment.description));
    await page.locator('#list .row', { hasText: 'Comment' }).click();
    assert.equal(await page.locator('#list .row.off').count(), 1);
    assert.equal(await page.locator('.plot').count(), 0);
    await page.fill('#search', 'no such channel');
    assert.deepEqual(await names(), []);
    await page.fill('#search', '');
    assert.equal((await names()).length, expected.channels.length);
  });

  test('plots picked channels from the library envelope of the whole recording, spikes included', async () => {
    await open('');
    for (const name of ['Pressure', 'Temperature', 'Vibration', 'Speed']) {
      await page.locator('#list .row', { hasText: name }).click();
    }
    await settle();
    assert.deepEqual(await range(), [expected.periods[0][0], expected.periods[1][1]]);
    await assertPlotsAreLibraryEnvelopes();
    // Each single-sample spike is its column's extreme, at every zoom the
    // whole recording included.
    const [pressure] = await plots();
    for (const [t, v] of expected.spikes) {
      const j = columnOf(t, pressure.request.t0, pressure.request.t1, pressure.request.columns);
      assert.ok(pressure.env.min[j] === v || pressure.env.max[j] === v, `spike ${v} at ${t} s`);
    }
    // The value stored in the gap, after the storing stop in its data block, is no part of the recording.
    assert.ok(Math.max(...pressure.env.max.filter((v) => !Number.isNaN(v))) < expected.hidden_spike[1]);
    // And on the screen: each spike's own pixel (its time's pixel column,
    // its value's row) is painted in the plot's colour. Event lines (storing
    // starts and stops among them, 1 px wide) cross some columns: spikes
    // whose pixel one touches are left out.
    const painted = await page.evaluate(([spikes, events]) => {
      const p = window.qxview.plots[0], u = p.u;
      const colour = [1, 3, 5].map((i) => parseInt(p.color.slice(i, i + 2), 16));
      const x = (t) => u.valToPos(t, 'x', true);
      return spikes.filter(([t]) => events.every((e) => Math.abs(x(e) - (Math.floor(x(t)) + 0.5)) >= 1.5)).map(([t, v]) => {
        const px = Array.from(u.ctx.getImageData(Math.floor(x(t)), Math.floor(u.valToPos(v, 'y', true)), 1, 1).data);
        return { t, v, px, off: Math.max(...colour.map((c, i) => Math.abs(c - px[i]))) };
      });
    }, [expected.spikes, [...expected.events.map((e) => e.time), ...expected.periods.flat()]]);
    assert.ok(painted.length >= 2, `spikes clear of event lines: ${JSON.stringify(painted)}`);
    for (const { t, v, px, off } of painted) assert.equal(off, 0, `the pixel of spike ${v} at ${t} s is ${px}`);
    await page.waitForFunction(() => /ch=0,1,2,3/.test(location.hash));
    const shot = await page.screenshot({ path: path.join(artifacts, 'viewer-whole.png') });
    assert.ok(distinctColours(shot) > 50, 'the screenshot shows plots');
  });

  test('zooms by wheel, by a dragged range and by keys, and pans by a drag', async () => {
    await open('ch=0,1,2,3');
    const box = await plotBox(0);
    const [a0, b0] = await range();
    const at = a0 + (b0 - a0) * 0.3;
    await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2);
    await page.mouse.wheel(0, -100);
    await settle();
    let [a, b] = await range();
    assert.ok(Math.abs((b - a) - 0.8 * (b0 - a0)) < 1e-9 * (b0 - a0), `wheel zoom span ${b - a}`);
    assert.ok(Math.abs((at - a) / (b - a) - 0.3) < 0.01, 'the time under the cursor stays');
    await assertPlotsAreLibraryEnvelopes();

    // A dragged range becomes the view.
    [a, b] = await range();
    const x0 = box.x + box.width * 0.2, x1 = box.x + box.width * 0.45;
    await page.mouse.move(x0, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(x1, box.y + 40, { steps: 5 });
    await page.mouse.up();
    await settle();
    let [c, d] = await range();
    assert.ok(Math.abs(c - (a + (b - a) * 0.2)) < (b - a) * 0.01 && Math.abs(d - (a + (b - a) * 0.45)) < (b - a) * 0.01,
      `dragged range [${c}, ${d}] of [${a}, ${b}]`);
    await assertPlotsAreLibraryEnvelopes();

    // A drag with Shift moves the view by the distance dragged.
    [a, b] = [c, d];
    await page.keyboard.down('Shift');
    await page.mouse.move(box.x + box.width * 0.6, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.4, box.y + 20, { steps: 5 });
    await page.mouse.up();
    await page.keyboard.up('Shift');
    await settle();
    [c, d] = await range();
    assert.ok(Math.abs((d - c) - (b - a)) < 1e-9 * (b - a), 'panning keeps the span');
    assert.ok(Math.abs((c - a) - 0.2 * (b - a)) < 0.01 * (b - a), `panned from ${a} to ${c}`);
    await assertPlotsAreLibraryEnvelopes();

    // Keys: + halves the span around its middle, the arrows pan, 0 resets.
    await page.locator('#plots').click({ position: { x: 5, y: 5 } });
    [a, b] = await range();
    await page.keyboard.press('+');
    await settle();
    [c, d] = await range();
    assert.ok(Math.abs((d - c) - (b - a) / 2) < 1e-9 * (b - a) && Math.abs((c + d) - (a + b)) < 1e-9 * (b - a));
    await page.keyboard.press('ArrowRight');
    await settle();
    const [e] = await range();
    assert.ok(Math.abs(e - c - 0.25 * (d - c)) < 1e-9 * (d - c));
    await page.keyboard.press('0');
    await settle();
    assert.deepEqual(await range(), [expected.periods[0][0], expected.periods[1][1]]);
  });

  test('zooms down to single samples, drawn as the values themselves', async () => {
    // 50 ms of Pressure from the storing start after the gap hold 50 values;
    // the asynchronous Speed a handful, drawn as points.
    await open(`ch=0,3&t=${gapEnd - 0.01},${gapEnd + 0.05}`);
    const list = await plots();
    assert.deepEqual(list.map((p) => p.form), ['raw', 'raw']);
    await assertPlotsAreLibraryEnvelopes();
    const speed = list[1];
    assert.ok(speed.env.t.length > 0 && speed.env.t.every((t) => t >= gapEnd && t < gapEnd + 0.05));
    assert.equal(list[0].env.t[0], gapEnd);
    assert.equal(list[0].env.v[0], expected.spikes[2][1]);
    await page.screenshot({ path: path.join(artifacts, 'viewer-samples.png') });
  });

  test('a storing gap stays empty and is shaded', async () => {
    await open(`ch=0,1,2,3&t=${gapStart - 10},${gapEnd + 10}`);
    await assertPlotsAreLibraryEnvelopes();
    for (const p of await plots()) {
      const [x, lo] = p.data;
      for (let k = 0; k < x.length; k++)
        assert.ok(lo[k] === null || x[k] < gapStart || x[k] >= gapEnd, `channel ${p.ch} draws at ${x[k]} in the gap`);
      // The columns wholly inside the gap hold nothing.
      if (p.form !== 'envelope') continue;
      const { t0, t1, columns } = p.request;
      for (let j = 0; j < columns; j++) {
        const a = t0 + (t1 - t0) * j / columns, b = t0 + (t1 - t0) * (j + 1) / columns;
        if (a > gapStart && b < gapEnd) assert.equal(p.env.count[j], 0, `channel ${p.ch} column ${j}`);
      }
    }
    // The gap's middle is shaded, not the page's white.
    const pixel = await page.evaluate(([a, b]) => {
      const u = window.qxview.plots[0].u;
      const x = Math.round(u.valToPos((a + b) / 2, 'x', true)), y = Math.round(u.bbox.top + u.bbox.height / 2);
      return Array.from(u.ctx.getImageData(x, y, 1, 1).data);
    }, [gapStart, gapEnd]);
    assert.ok(pixel[3] > 0 && pixel[0] < 250, `gap pixel ${pixel}`);
    const shot = await page.screenshot({ path: path.join(artifacts, 'viewer-gap.png') });
    assert.ok(distinctColours(shot) > 50);
  });

  test('shows events as markers with their texts at their times', async () => {
    await open('ch=0');
    const marks = await page.locator('#events .ev').evaluateAll((els) => els.map((e) => ({
      text: e.textContent, time: Number(e.dataset.time), left: e.getBoundingClientRect().left })));
    const wanted = [...expected.events, { time: gapStart, text: 'storing stopped' }, { time: gapEnd, text: 'storing started' }];
    for (const ev of wanted) assert.ok(marks.some((m) => m.text === ev.text && m.time === ev.time), `event "${ev.text}" at ${ev.time}`);
    // Each marker stands where its time lies on the plots' axis.
    const at = await page.evaluate((times) => {
      const u = window.qxview.plots[0].u;
      const left = u.over.getBoundingClientRect().left;
      return times.map((t) => left + u.valToPos(t, 'x'));
    }, marks.map((m) => m.time));
    marks.forEach((m, k) => assert.ok(Math.abs(m.left - at[k]) < 2, `marker "${m.text}" at ${m.left} px, its time at ${at[k]} px`));
    // Out of the view, out of the strip.
    await open(`ch=0&t=20,30`);
    assert.deepEqual(await page.locator('#events .ev').allTextContents(), []);
  });

  test('the cursor reads out the time in seconds and UTC and every plot\'s value', async () => {
    await open('ch=0,1&t=10,20');
    const box = await plotBox(1);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const text = await page.locator('#cursor').textContent();
    const m = /^t = ([0-9.]+) s · (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}) UTC$/.exec(text);
    assert.ok(m, `cursor readout "${text}"`);
    const t = Number(m[1]);
    assert.ok(Math.abs(t - 15) < 0.05, `cursor at ${t} s`);
    const utc = new Date(m[2].replace(' ', 'T').slice(0, 23) + 'Z').getTime() / 1000;
    const shown = 0.5 * 10 ** -(m[1].split('.')[1] || '').length;
    assert.ok(shown <= 0.005, `seconds shown as ${m[1]}`);
    assert.ok(Math.abs(utc - (expected.start_unix + t)) <= shown + 0.001, `UTC ${m[2]} for ${t} s`);
    // Pressure holds 10,000 values here (an envelope), Temperature 1,000 (the values).
    const values = await page.locator('.plot header .value').allTextContents();
    const [pressure, temperature] = await plots();
    assert.deepEqual([pressure.form, temperature.form], ['envelope', 'raw']);
    const { t0, t1, columns } = pressure.request;
    const j = columnOf(t, t0, t1, columns);
    const near = [j - 1, j, j + 1].map((k) => `${pressure.env.min[k].toPrecision(7)} … ${pressure.env.max[k].toPrecision(7)} bar (${pressure.env.count[k]} values)`);
    assert.ok(near.includes(values[0]), `Pressure reads "${values[0]}", its columns there are ${near.join(' | ')}`);
    const k = temperature.env.t.findIndex((x) => x >= t);
    const raw = [k - 1, k].map((i) => `${temperature.env.v[i].toPrecision(7)} °C at ${temperature.env.t[i].toFixed(2)} s`);
    assert.ok(raw.includes(values[1]), `Temperature reads "${values[1]}", its values there are ${raw.join(' | ')}`);
  });

  test('the address restores channels and range, after a reload and in a new page', async () => {
    await open('ch=2,0');
    const box = await plotBox(0);
    await page.mouse.move(box.x + box.width * 0.7, box.y + 30);
    await page.mouse.wheel(0, -300);
    await settle();
    const view = await range();
    await page.waitForFunction(([a, b]) => location.hash.includes(`t=${a},${b}`), view);
    const link = page.url();
    await page.reload();
    await settle();
    assert.deepEqual(await range(), view);
    assert.deepEqual((await plots()).map((p) => p.ch), [2, 0]);
    const other = await context.newPage();
    await other.goto(link);
    await other.evaluate(() => window.qxview.settled());
    assert.deepEqual(await other.evaluate(() => [window.qxview.range, window.qxview.plots.map((p) => p.ch.index)]), [view, [2, 0]]);
    await other.close();
    await assertPlotsAreLibraryEnvelopes();
    // A new address in the same page shows its view.
    await page.evaluate(() => { location.hash = 'ch=1,3&t=5,6'; });
    await page.waitForFunction(() => window.qxview.range[0] === 5 && window.qxview.range[1] === 6);
    await settle();
    assert.deepEqual((await plots()).map((p) => p.ch), [1, 3]);
    await assertPlotsAreLibraryEnvelopes();
  });

  test('loads nothing from anywhere else and runs without errors', () => {
    assert.deepEqual(foreign, []);
    assert.deepEqual(problems, []);
  });
});

describe('a recording of statistics only', () => {
  test('is drawn from its statistics records, as the library gives them, and says so', async () => {
    const reduced = await startServer(path.join(dir, 'reduced.dat'));
    try {
      await page.goto('about:blank');
      await page.goto(reduced.url + '#ch=0,1,3');
      await settle();
      const list = await plots();
      assert.deepEqual(list.map((p) => [p.form, p.reducedOnly]), [['envelope', true], ['envelope', true], ['envelope', true]]);
      for (const p of list) assert.match(p.label, /statistics only/);
      await assertPlotsAreLibraryEnvelopes(path.join(dir, 'reduced.dat'));
      await page.screenshot({ path: path.join(artifacts, 'viewer-statistics-only.png') });
    } finally {
      await reduced.stop();
    }
  });
});

describe('the server', () => {
  test('answers only requests with the token and its own address as Host', async () => {
    const host = { Host: `127.0.0.1:${server.port}` };
    const t = server.token;
    const wrong = t.slice(0, -1) + (t.endsWith('0') ? '1' : '0');
    const cases = [
      ['/', host, 403, 'no token'],
      ['/api/channels', host, 403, 'no token'],
      [`/api/channels?token=${wrong}`, host, 403, 'a wrong token'],
      [`/api/channels?token=${t.slice(1)}`, host, 403, 'a shorter token'],
      [`/api/channels?token=${t}&token=${wrong}`, host, 403, 'two tokens'],
      [`/api/channels?token=${t}`, { Host: `attacker.example:${server.port}` }, 403, 'a rebound name'],
      [`/api/channels?token=${t}`, { Host: `localhost:${server.port}` }, 403, 'another name of this host'],
      [`/api/channels?token=${t}`, { Host: `127.0.0.1:${server.port + 1}` }, 403, 'another port'],
      [`/api/channels?token=${t}`, { Host: '127.0.0.1' }, 403, 'no port'],
      [`/api/channels?token=${t}`, { ...host, ':method': 'POST' }, 405, 'a write'],
      [`/api/channels?token=${t}`, host, 200, 'the right token and Host'],
      [`/?token=${t}`, host, 200, 'the page'],
      [`/elsewhere?token=${t}`, host, 404, 'another path'],
    ];
    for (const [url, headers, status, what] of cases) {
      const r = await get(server.port, url, headers);
      assert.equal(r.status, status, `${what}: ${url} ${JSON.stringify(headers)}: ${r.body}`);
    }
    const page = await get(server.port, `/?token=${t}`, host);
    assert.match(page.headers['content-security-policy'], /default-src 'none'/);
    assert.equal(page.headers['cache-control'], 'no-store');
  });

  test('refuses bad parameters with 400 and a message, and goes on serving', async () => {
    const host = { Host: `127.0.0.1:${server.port}` };
    const q = (path, params) => `${path}?token=${server.token}&${params}`;
    const cases = [
      ['/api/envelope', 't0=0&t1=1&columns=10', /ch/],
      ['/api/envelope', 'ch=abc&t0=0&t1=1&columns=10', /ch/],
      ['/api/envelope', 'ch=-1&t0=0&t1=1&columns=10', /ch/],
      ['/api/envelope', 'ch=99&t0=0&t1=1&columns=10', /99/],
      ['/api/envelope', 'ch=2147483648&t0=0&t1=1&columns=10', /ch/],
      ['/api/envelope', 'ch=4&t0=0&t1=1&columns=10', /text/],
      ['/api/envelope', 'ch=0&t0=nan&t1=1&columns=10', /t0/],
      ['/api/envelope', 'ch=0&t0=0&t1=inf&columns=10', /t1/],
      ['/api/envelope', 'ch=0&t0=5&t1=5&columns=10', /t0/],
      ['/api/envelope', 'ch=0&t0=6&t1=5&columns=10', /t0/],
      ['/api/envelope', 'ch=0&t0=0&t1=1e400&columns=10', /t1/],
      ['/api/envelope', 'ch=0&t0=0&t1=1&columns=0', /columns/],
      ['/api/envelope', 'ch=0&t0=0&t1=1&columns=1000000', /columns/],
      ['/api/envelope', 'ch=0&t0=0&t1=1&columns=2.5', /columns/],
      ['/api/envelope', 'ch=0&t0=0x10&t1=1&columns=10', /t0/],
      ['/api/envelopes', 't0=0&t1=1&columns=10', /ch/],
      ['/api/envelopes', 'ch=0,,1&t0=0&t1=1&columns=10', /ch/],
      ['/api/envelopes', 'ch=0,&t0=0&t1=1&columns=10', /ch/],
      ['/api/envelopes', 'ch=0,x&t0=0&t1=1&columns=10', /ch/],
      ['/api/envelopes', 'ch=0,-1&t0=0&t1=1&columns=10', /ch/],
      ['/api/envelopes', 'ch=0,99&t0=0&t1=1&columns=10', /99/],
      ['/api/envelopes', 'ch=0,4&t0=0&t1=1&columns=10', /text/],
      ['/api/envelopes', 'ch=1,0,1&t0=0&t1=1&columns=10', /twice/],
      ['/api/envelopes', 'ch=0,2147483648&t0=0&t1=1&columns=10', /ch/],
      ['/api/envelopes', `ch=${Array.from({ length: 300 }, (_, i) => i % 4).join(',')}&t0=0&t1=1&columns=1`, /ch.*256/],
      ['/api/envelopes', 'ch=0,1&t0=1&t1=1&columns=10', /t0/],
      ['/api/envelopes', 'ch=0,1&t0=0&t1=nan&columns=10', /t1/],
      ['/api/envelopes', 'ch=0,1&t0=0&t1=1&columns=0', /columns/],
      ['/api/envelopes', 'ch=0,1,2&t0=0&t1=1&columns=16384', /columns/],
      ['/api/samples', 'ch=0&from=-1&count=10', /from/],
      ['/api/samples', 'ch=0&from=0&count=99999999', /count/],
      ['/api/samples', 'ch=0&from=0', /count/],
    ];
    for (const [path, params, message] of cases) {
      const r = await get(server.port, q(path, params), host);
      assert.equal(r.status, 400, `${path}?${params}: ${r.status} ${r.body}`);
      assert.match(r.body.toString(), message, `${path}?${params}`);
    }
    const ok = await get(server.port, q('/api/envelope', 'ch=0&t0=0&t1=100&columns=10'), host);
    assert.equal(ok.status, 200);
    assert.equal(ok.headers['x-qx-form'], 'envelope');
    assert.equal(ok.headers['x-qx-count'], '10');
  });

  test('qxread view refuses what it cannot serve, with its exit status and a message', () => {
    const cases = [
      [['view', path.join(dir, 'none.dat'), '--no-browser'], 1, /status 2/],
      [['view', file, '--no-browser', '--port', String(server.port)], 1, /cannot bind 127\.0\.0\.1/],
      [['view', file, '--no-browser', '--port', '70000'], 2, /--port/],
      [['view', file, '--no-browser', '--port', 'x'], 2, /--port/],
      [['view', '--no-browser'], 2, /missing/],
    ];
    for (const [args, code, message] of cases) {
      const r = spawnSync(process.env.QXREAD, args, { encoding: 'utf8', timeout: 20000 });
      assert.equal(r.status, code, `qxread ${args.join(' ')}: ${r.stderr}`);
      assert.match(r.stderr, message, `qxread ${args.join(' ')}`);
      assert.equal(r.stdout, '', 'no address is printed');
    }
  });

  test('answers several channels in one body, each part as the channel alone is answered', async () => {
    const host = { Host: `127.0.0.1:${server.port}` };
    const q = (path, params) => `${path}?token=${server.token}&${params}`;
    // The whole recording (raw values of the asynchronous channel, envelopes
    // of the others) and 61 ms after the gap (raw values throughout, an odd
    // number of Float32 ones among them, whose part is padded).
    let padded = 0;
    for (const [t0, t1, columns] of [[0, 100, 999], [gapEnd - 0.01, gapEnd + 0.051, 120]]) {
      const channels = [3, 0, 2, 1];
      const range = `t0=${t0}&t1=${t1}&columns=${columns}`;
      const all = await get(server.port, q('/api/envelopes', `ch=${channels.join(',')}&${range}`), host);
      assert.equal(all.status, 200, all.body.toString());
      const parts = all.headers['x-qx-parts'].split(';');
      assert.equal(parts.length, channels.length);
      let at = 0;
      for (const [k, ch] of channels.entries()) {
        const one = await get(server.port, q('/api/envelope', `ch=${ch}&${range}`), host);
        const h = one.headers;
        const label = `channel ${ch} over [${t0}, ${t1}) in ${columns} columns`;
        assert.equal(parts[k], [h['x-qx-form'], h['x-qx-count'], h['x-qx-value-bytes'], h['x-qx-reduced-only'] || '0'].join(','), label);
        assert.ok(one.body.equals(all.body.subarray(at, at + one.body.length)), label);
        if (one.body.length % 8) padded++;
        at += Math.ceil(one.body.length / 8) * 8;
      }
      assert.equal(all.body.length, at);
    }
    assert.ok(padded > 0, 'a part that needs padding');
  });

  test('serves raw samples as the reads deliver them', async () => {
    const host = { Host: `127.0.0.1:${server.port}` };
    const r = await get(server.port, `/api/samples?token=${server.token}&ch=0&from=39948&count=4`, host);
    assert.equal(r.status, 200);
    const n = Number(r.headers['x-qx-count']), vb = Number(r.headers['x-qx-value-bytes']);
    assert.equal(n, 4);
    assert.equal(r.body.length, n * 8 + n * vb);
    const times = [0, 1, 2, 3].map((i) => r.body.readDoubleLE(i * 8));
    const values = [0, 1, 2, 3].map((i) => (vb === 4 ? r.body.readFloatLE(32 + i * 4) : r.body.readDoubleLE(32 + i * 8)));
    // Across the storing gap: the last two values of the first period, the first two of the second.
    assert.deepEqual(times, [39.948, 39.949, 60.05, 60.051]);
    const spikes = new Map(expected.spikes.map(([t, v]) => [t, v]));
    assert.equal(values[1], spikes.get(39.949));
    assert.equal(values[2], spikes.get(60.05));
  });
});
