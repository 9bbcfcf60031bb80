// The viewer's page: a channel list with search, plots of the picked channels
// on one time axis, drawn from the server's exact envelopes of the visible
// range, events and storing periods. The address holds the view.
'use strict';
(function () {
  const token = new URLSearchParams(location.search).get('token') || '';
  const $ = (id) => document.getElementById(id);
  const PALETTE = ['#1f77b4', '#d62728', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf', '#8c564b', '#e377c2'];
  const ROW = 36;
  const PLOT_HEIGHT = 150;

  // What the tests and the benchmark read back: the state of the view and
  // of every plot, and a promise for the moment the view is painted.
  const Q = {
    info: null, channels: [], byIndex: new Map(), events: [], periods: [], gaps: [],
    full: [0, 1], range: [0, 1], plots: [], version: 0, pending: 0, waiters: [],
    ready: null,
    settled() {
      return Q.ready.then(() => (Q.pending === 0 && Q.plots.every((p) => p.version === Q.version)
        ? Q.version : new Promise((resolve) => Q.waiters.push(resolve))));
    },
  };
  window.qxview = Q;

  function api(path, params) {
    const q = new URLSearchParams(Object.assign({}, params || {}, { token }));
    return fetch(path + '?' + q.toString(), { cache: 'no-store' }).then(async (r) => {
      if (!r.ok) throw new Error(path + ': ' + r.status + ' ' + (await r.text()).trim());
      return r;
    });
  }

  function status(text) { $('status').textContent = text || ''; }

  // ---- time formats ----
  function fmtSeconds(t, span) {
    const digits = Math.max(0, Math.min(9, Math.ceil(-Math.log10(Math.max(span, 1e-12))) + 3));
    return t.toFixed(digits);
  }
  function fmtUtc(t) {
    const unix = Q.info.start_measure_unix + t;
    const whole = Math.floor(unix);
    const frac = (unix - whole).toFixed(6).slice(1);
    return new Date(whole * 1000).toISOString().replace('T', ' ').slice(0, 19) + frac + ' UTC';
  }

  // ---- the address: channels and range ----
  function readAddress() {
    const h = new URLSearchParams(location.hash.slice(1));
    const ch = (h.get('ch') || '').split(',').filter((s) => /^\d+$/.test(s)).map(Number);
    const t = (h.get('t') || '').split(',').map(Number);
    return { ch, t: t.length === 2 && t.every(Number.isFinite) && t[0] < t[1] ? t : null };
  }
  let addressTimer = 0;
  function writeAddress() {
    clearTimeout(addressTimer);
    addressTimer = setTimeout(() => {
      const h = 'ch=' + Q.plots.map((p) => p.ch.index).join(',') + '&t=' + Q.range[0] + ',' + Q.range[1];
      history.replaceState(null, '', location.pathname + location.search + '#' + h);
    }, 100);
  }

  // ---- the channel list: a search over every channel, only the visible rows in the page ----
  let shown = [];
  function search() {
    const terms = $('search').value.toLowerCase().split(/\s+/).filter(Boolean);
    shown = terms.length === 0 ? Q.channels
      : Q.channels.filter((c) => terms.every((t) => c.hay.includes(t)));
    $('found').textContent = shown.length + ' of ' + Q.channels.length + ' channels';
    $('list-space').style.height = shown.length * ROW + 'px';
    $('list').scrollTop = 0;
    renderRows();
  }
  function renderRows() {
    const list = $('list');
    const space = $('list-space');
    const first = Math.max(0, Math.floor(list.scrollTop / ROW) - 5);
    const last = Math.min(shown.length, Math.ceil((list.scrollTop + list.clientHeight) / ROW) + 5);
    const picked = new Set(Q.plots.map((p) => p.ch.index));
    const rows = [];
    for (let i = first; i < last; i++) {
      const c = shown[i];
      const row = document.createElement('div');
      row.className = 'row' + (c.plottable ? (picked.has(c.index) ? ' on' : '') : ' off');
      row.style.top = i * ROW + 'px';
      row.dataset.index = c.index;
      const n = document.createElement('div');
      n.className = 'n';
      n.textContent = c.name + (c.unit ? ' [' + c.unit + ']' : '');
      const m = document.createElement('div');
      m.className = 'm';
      m.textContent = '#' + c.index + ' · ' + c.kind + (Number.isFinite(c.rate) ? ' · ' + +c.rate.toPrecision(6) + ' /s' : '') +
        (c.description ? ' · ' + c.description : '');
      row.title = c.plottable ? c.description : c.kind + ': no values over time';
      row.append(n, m);
      rows.push(row);
    }
    space.replaceChildren(...rows);
  }

  // ---- plots ----
  function colorOf(c, k) {
    const r = (c.color >> 16) & 255, g = (c.color >> 8) & 255, b = c.color & 255;
    const light = 0.299 * r + 0.587 * g + 0.114 * b;
    return c.color > 0 && light < 190 ? '#' + c.color.toString(16).padStart(6, '0') : PALETTE[k % PALETTE.length];
  }

  // The gaps between storing periods, shaded in every plot.
  function drawGaps(u) {
    const ctx = u.ctx;
    const { left, top, width, height } = u.bbox;
    ctx.save();
    ctx.fillStyle = 'rgba(120, 130, 140, 0.18)';
    for (const [a, b] of Q.gaps) {
      const x0 = Math.max(left, u.valToPos(a, 'x', true));
      const x1 = Math.min(left + width, u.valToPos(b, 'x', true));
      if (x1 > x0) ctx.fillRect(x0, top, x1 - x0, height);
    }
    ctx.strokeStyle = 'rgba(194, 65, 12, 0.55)';
    ctx.setLineDash([3, 3]);
    for (const e of Q.events) {
      const x = u.valToPos(e.time, 'x', true);
      if (x < left || x > left + width) continue;
      ctx.beginPath();
      ctx.moveTo(x, top);
      ctx.lineTo(x, top + height);
      ctx.stroke();
    }
    ctx.restore();
  }

  // uPlot data of an answer: raw values as they are; an envelope as the
  // band between each column's minimum and maximum from its first to its
  // last value's time; empty columns and storing gaps break the band.
  function plotData(env) {
    const x = [], lo = [], hi = [];
    if (env.form === 'raw') {
      for (let i = 0; i < env.t.length; i++) {
        if (i > 0 && stopBetween(env.t[i - 1], env.t[i])) { x.push((env.t[i - 1] + env.t[i]) / 2); lo.push(null); hi.push(null); }
        x.push(env.t[i]); lo.push(env.v[i]); hi.push(env.v[i]);
      }
      return [x, lo, hi];
    }
    let lastT = -Infinity;
    for (let i = 0; i < env.count.length; i++) {
      if (env.count[i] === 0) {
        if (x.length && lo[lo.length - 1] !== null) { x.push((lastT + (env.t0 + (i + 0.5) * env.dt)) / 2); lo.push(null); hi.push(null); }
        continue;
      }
      const a = env.tFirst[i], b = env.tLast[i];
      if (x.length && lo[lo.length - 1] !== null && stopBetween(lastT, a)) { x.push((lastT + a) / 2); lo.push(null); hi.push(null); }
      x.push(a); lo.push(env.min[i]); hi.push(env.max[i]);
      if (b > a) { x.push(b); lo.push(env.min[i]); hi.push(env.max[i]); }
      lastT = b;
    }
    return [x, lo, hi];
  }
  // The envelope's bars: each column filled from its minimum to its maximum
  // over the pixels from its first to its last value's time, whole pixels
  // (at least one each way), so that every value has its pixel and the
  // rasteriser fills plain rectangles. Points of one column (equal minimum
  // and maximum, one after the other) make one bar; a null breaks.
  const linear = uPlot.paths.linear();
  function drawBars(u, color) {
    const [x, lo, hi] = u.data;
    const ctx = u.ctx;
    const { left, top, width, height } = u.bbox;
    ctx.save();
    ctx.beginPath();
    ctx.rect(left, top, width, height);
    ctx.clip();
    ctx.fillStyle = color;
    const n = x.length;
    for (let k = 0; k < n; k++) {
      const a = lo[k], b = hi[k];
      if (a === null || a === undefined) continue;
      let e = k;
      while (e + 1 < n && lo[e + 1] === a && hi[e + 1] === b) e++;
      const x0 = Math.floor(u.valToPos(x[k], 'x', true)), x1 = Math.floor(u.valToPos(x[e], 'x', true)) + 1;
      const y0 = Math.floor(u.valToPos(b, 'y', true)), y1 = Math.floor(u.valToPos(a, 'y', true)) + 1;
      ctx.fillRect(x0, y0, x1 - x0, y1 - y0);
      k = e;
    }
    ctx.restore();
  }
  function stopBetween(a, b) { return Q.periods.some((p) => p[1] >= a && p[1] < b); }

  function makePlot(ch) {
    const k = Q.plots.length;
    const el = document.createElement('section');
    el.className = 'plot';
    el.dataset.index = ch.index;
    const head = document.createElement('header');
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = ch.name + (ch.unit ? ' [' + ch.unit + ']' : '');
    const value = document.createElement('span');
    value.className = 'value';
    const form = document.createElement('span');
    form.className = 'form';
    const close = document.createElement('button');
    close.textContent = '×';
    close.title = 'Remove this plot';
    head.append(name, value, form, close);
    const box = document.createElement('div');
    el.append(head, box);
    $('plots').append(el);
    const color = colorOf(ch, k);
    const plot = { ch, el, value, form, color, u: null, env: null, version: -1, busy: false, removed: false, async: ch.kind === 'asynchronous' };
    const points = () => plot.env && plot.env.form === 'raw' && (plot.async || plot.env.t.length < 200);
    // Raw values as lines through them; an envelope as one bar per column.
    // The second series (the maxima) only sets the value scale.
    const paths = (u, si, i0, i1) => (plot.env && plot.env.form === 'raw' ? linear(u, si, i0, i1) : null);
    const opts = {
      width: plotWidth(), height: PLOT_HEIGHT,
      legend: { show: false },
      scales: { x: { time: false, auto: false } },
      axes: [{ values: (u, vals) => vals.map((v) => fmtSeconds(v, Q.range[1] - Q.range[0])), size: 32 }, { size: 64 }],
      series: [{}, { stroke: color, width: 1, paths, points: { show: points, size: 4, fill: color }, spanGaps: false },
        { stroke: color, width: 1, paths: () => null, points: { show: false }, spanGaps: false }],
      cursor: {
        sync: { key: 'qx' },
        drag: { x: true, y: false, setScale: false },
        bind: {
          mousedown: (u, targ, handler) => (e) => {
            if (e.shiftKey || e.button === 1) { startPan(u, e); return null; }
            return handler(e);
          },
        },
      },
      hooks: {
        // The event strip follows the top plot, once it is laid out and whenever it is drawn.
        draw: [(u) => { if (plot.env && plot.env.form !== 'raw') drawBars(u, color); }, drawGaps, (u) => { if (Q.plots.length && Q.plots[0].u === u) renderEvents(); }],
        setSelect: [(u) => {
          if (u.select.width > 2) {
            const a = u.posToVal(u.select.left, 'x'), b = u.posToVal(u.select.left + u.select.width, 'x');
            u.setSelect({ left: 0, width: 0, top: 0, height: 0 }, false);
            setRange(a, b);
          }
        }],
        setCursor: [(u) => readout(u)],
      },
    };
    plot.u = new uPlot(opts, [[], [], []], box);
    plot.u.over.addEventListener('wheel', (e) => {
      e.preventDefault();
      const rect = plot.u.over.getBoundingClientRect();
      const at = plot.u.posToVal(e.clientX - rect.left, 'x');
      zoomAround(at, e.deltaY < 0 ? 0.8 : 1.25);
    }, { passive: false });
    close.addEventListener('click', () => removePlot(plot));
    Q.plots.push(plot);
    $('empty').hidden = true;
    return plot;
  }

  function plotWidth() { return Math.max(200, $('plots').clientWidth - 20); }

  function removePlot(plot) {
    // Its request may be shared with other plots: its answer is dropped.
    plot.removed = true;
    plot.u.destroy();
    plot.el.remove();
    Q.plots.splice(Q.plots.indexOf(plot), 1);
    $('empty').hidden = Q.plots.length > 0;
    renderRows();
    writeAddress();
    notify();
  }

  function toggle(index) {
    const c = Q.byIndex.get(index);
    if (!c || !c.plottable) return;
    const have = Q.plots.find((p) => p.ch.index === index);
    if (have) { removePlot(have); return; }
    const plot = makePlot(c);
    renderRows();
    writeAddress();
    refresh();
  }

  // ---- data ----
  function columnsOf(plot) { return Math.max(1, Math.round(plot.u.bbox.width / devicePixelRatio)); }

  // The channels' parts of one answer (X-QX-Parts: form, count, value
  // bytes, statistics only, for each), viewed in place: each part starts
  // at a multiple of 8 bytes.
  function decodeParts(r, buf, t0, t1) {
    let at = 0;
    return (r.headers.get('X-QX-Parts') || '').split(';').map((part) => {
      const [form, count, bytes, reduced] = part.split(',');
      const n = Number(count), vb = Number(bytes);
      const V = vb === 4 ? Float32Array : Float64Array;
      let env;
      if (form === 'raw') {
        env = { form, t: new Float64Array(buf, at, n), v: new V(buf, at + 8 * n, n) };
        at += n * (8 + vb);
      } else {
        env = { form, t0, t1, dt: (t1 - t0) / n, reducedOnly: reduced === '1' };
        for (const key of ['tFirst', 'tLast', 'count']) { env[key] = new Float64Array(buf, at, n); at += 8 * n; }
        for (const key of ['min', 'max', 'first', 'last']) { env[key] = new V(buf, at, n); at += vb * n; }
      }
      at = Math.ceil(at / 8) * 8;
      return env;
    });
  }

  // The plots are fetched together: one request for all plots that do not
  // show the current range and have none under way. A plot is asked again
  // only once its answer is in, so that the newest range always follows and
  // the server never queues a burst of stale ones. A request holds at most
  // MAX_CELLS channel columns (the server's bound); more plots take several.
  const MAX_CELLS = 32768;
  function refresh() {
    const due = Q.plots.filter((p) => !p.busy && p.version !== Q.version);
    if (due.length === 0) return;
    const w = columnsOf(due[0]);
    const per = Math.max(1, Math.floor(MAX_CELLS / w));
    for (let k = 0; k < due.length; k += per) fetchPlots(due.slice(k, k + per), w);
  }

  function fetchPlots(plots, w) {
    const version = Q.version;
    const [t0, t1] = Q.range;
    Q.pending++;
    for (const p of plots) p.busy = true;
    api('/api/envelopes', { ch: plots.map((p) => p.ch.index).join(','), t0, t1, columns: w })
      .then(async (r) => {
        const envs = decodeParts(r, await r.arrayBuffer(), t0, t1);
        if (envs.length !== plots.length) throw new Error('/api/envelopes: ' + envs.length + ' parts for ' + plots.length + ' channels');
        plots.forEach((plot, k) => {
          if (plot.removed) return;
          const env = envs[k];
          env.request = { ch: plot.ch.index, t0, t1, columns: w };
          plot.env = env;
          plot.error = null;
          plot.version = version;
          plot.form.textContent = env.form === 'raw' ? env.t.length + ' values' : 'envelope of ' + w + ' columns' +
            (env.reducedOnly ? ' (statistics only)' : '');
          plot.u.batch(() => {
            plot.u.setData(plotData(env));
            plot.u.setScale('x', { min: Q.range[0], max: Q.range[1] });
          });
        });
        status('');
      })
      .catch((e) => {
        // A failed answer counts as this range's: the view is settled, with the message shown.
        for (const plot of plots) {
          plot.version = version;
          plot.error = e.message;
        }
        status(e.message);
      })
      .finally(() => {
        Q.pending--;
        for (const p of plots) p.busy = false;
        refresh();
        notify();
      });
  }

  function notify() {
    if (Q.pending !== 0 || !Q.plots.every((p) => p.version === Q.version)) return;
    const waiters = Q.waiters;
    Q.waiters = [];
    waiters.forEach((resolve) => resolve(Q.version));
  }

  // ---- the view ----
  function setRange(a, b) {
    const [f0, f1] = Q.full;
    const minSpan = Math.max((f1 - f0) * 1e-12, 1e-9);
    let span = Math.min(Math.max(b - a, minSpan), f1 - f0);
    a = Math.min(Math.max(a, f0), f1 - span);
    Q.range = [a, a + span];
    Q.version++;
    // The requests first; plots whose answer is not in by the next frame
    // show their old data at the new scale meanwhile.
    refresh();
    rescaleLater();
    $('range').textContent = fmtSeconds(Q.range[0], span) + ' s … ' + fmtSeconds(Q.range[1], span) + ' s';
    renderEvents();
    writeAddress();
  }
  // Once per frame however many ranges a wheel or a drag asked for in it.
  let rescaleQueued = false;
  function rescaleLater() {
    if (rescaleQueued) return;
    rescaleQueued = true;
    requestAnimationFrame(() => {
      rescaleQueued = false;
      for (const p of Q.plots) if (p.version !== Q.version) p.u.setScale('x', { min: Q.range[0], max: Q.range[1] });
    });
  }
  function zoomAround(at, factor) {
    const [a, b] = Q.range;
    setRange(at - (at - a) * factor, at + (b - at) * factor);
  }
  function pan(fraction) {
    const span = Q.range[1] - Q.range[0];
    setRange(Q.range[0] + span * fraction, Q.range[1] + span * fraction);
  }
  function reset() { setRange(Q.full[0], Q.full[1]); }

  function startPan(u, e) {
    const x0 = e.clientX, r0 = Q.range.slice();
    const perPx = (r0[1] - r0[0]) / u.over.clientWidth;
    const move = (ev) => setRange(r0[0] - (ev.clientX - x0) * perPx, r0[1] - (ev.clientX - x0) * perPx);
    const up = () => { removeEventListener('mousemove', move); removeEventListener('mouseup', up); };
    addEventListener('mousemove', move);
    addEventListener('mouseup', up);
  }

  function renderEvents() {
    const strip = $('events');
    const u = Q.plots.length ? Q.plots[0].u : null;
    const left = u ? u.over.getBoundingClientRect().left - strip.getBoundingClientRect().left : 64;
    const width = u ? u.over.clientWidth : strip.clientWidth - 64;
    const [a, b] = Q.range;
    const marks = [];
    for (const e of Q.events) {
      if (e.time < a || e.time > b) continue;
      const m = document.createElement('div');
      m.className = 'ev';
      m.style.left = left + (e.time - a) / (b - a) * width + 'px';
      m.textContent = e.text || 'event ' + e.type;
      m.title = fmtSeconds(e.time, 1e-3) + ' s · ' + fmtUtc(e.time) + '\n' + e.text;
      m.dataset.time = e.time;
      marks.push(m);
    }
    strip.replaceChildren(...marks);
  }

  // The cursor's time in seconds and UTC, and each plot's values there.
  function readout(u) {
    const left = u.cursor.left;
    if (left == null || left < 0) return;
    const t = u.posToVal(left, 'x');
    // Seconds to the width of a pixel; UTC to the microsecond.
    $('cursor').textContent = 't = ' + fmtSeconds(t, (Q.range[1] - Q.range[0]) / u.bbox.width * 1e3) + ' s · ' + fmtUtc(t);
    for (const p of Q.plots) p.value.textContent = valueAt(p, t);
  }
  function valueAt(p, t) {
    const env = p.env;
    if (!env) return '';
    const unit = p.ch.unit ? ' ' + p.ch.unit : '';
    if (env.form === 'raw') {
      const ts = env.t;
      if (ts.length === 0) return '–';
      let lo = 0, hi = ts.length - 1;
      while (lo < hi) { const mid = (lo + hi) >> 1; if (ts[mid] < t) lo = mid + 1; else hi = mid; }
      if (lo > 0 && t - ts[lo - 1] < ts[lo] - t) lo--;
      return env.v[lo].toPrecision(7) + unit + ' at ' + fmtSeconds(ts[lo], Q.range[1] - Q.range[0]) + ' s';
    }
    const i = Math.floor((t - env.t0) / env.dt);
    if (i < 0 || i >= env.count.length || env.count[i] === 0) return 'no value';
    return env.min[i].toPrecision(7) + ' … ' + env.max[i].toPrecision(7) + unit + ' (' + env.count[i] + ' values)';
  }

  // ---- start ----
  async function start() {
    // The listings come with the page (the same as /api/info, /api/channels, /api/events, /api/periods).
    const { info, channels, events, periods } = JSON.parse($('listings').textContent);
    Q.info = info;
    const f = channels.fields;
    const col = (name) => f.indexOf(name);
    const [ci, cn, cu, cd, ck, cr, cs, cc, cp] =
      ['index', 'name', 'unit', 'description', 'kind', 'rate', 'samples', 'color', 'plottable'].map(col);
    Q.channels = channels.rows.map((r) => ({
      index: r[ci], name: r[cn], unit: r[cu], description: r[cd], kind: r[ck], rate: r[cr] === null ? NaN : r[cr],
      samples: r[cs], color: r[cc], plottable: r[cp],
      hay: (r[cn] + '\n' + r[cu] + '\n' + r[cd] + '\n' + r[ck]).toLowerCase(),
    }));
    Q.channels.forEach((c) => Q.byIndex.set(c.index, c));
    Q.events = events;
    Q.periods = periods;
    if (periods.length) Q.full = [Math.min(...periods.map((p) => p[0])), Math.max(...periods.map((p) => p[1]))];
    else Q.full = [0, info.duration > 0 ? info.duration : 1];
    Q.gaps = [];
    for (let i = 1; i < periods.length; i++) if (periods[i][0] > periods[i - 1][1]) Q.gaps.push([periods[i - 1][1], periods[i][0]]);
    const file = $('file');
    file.textContent = info.file;
    const sub = document.createElement('small');
    sub.textContent = fmtUtc(0) + ' · ' + +info.duration.toPrecision(6) + ' s stored · ' + periods.length + ' storing periods';
    file.append(sub);
    document.title = info.file + ' – qxread view';

    search();
    applyAddress();
  }

  // Shows the view the address names: its channels in its order, its range
  // (the whole recording without one).
  function applyAddress() {
    const addr = readAddress();
    const wanted = addr.ch.map((i) => Q.byIndex.get(i)).filter((c, k, all) => c && c.plottable && all.indexOf(c) === k);
    const same = wanted.length === Q.plots.length && wanted.every((c, k) => Q.plots[k].ch === c);
    if (!same) {
      for (const p of Q.plots.slice()) removePlot(p);
      wanted.forEach(makePlot);
      renderRows();
    }
    if (addr.t) setRange(addr.t[0], addr.t[1]); else reset();
  }

  $('search').addEventListener('input', search);
  $('list').addEventListener('scroll', () => requestAnimationFrame(renderRows));
  $('list').addEventListener('click', (e) => {
    const row = e.target.closest('.row');
    if (row) toggle(Number(row.dataset.index));
  });
  $('reset').addEventListener('click', reset);
  $('zoom-in').addEventListener('click', () => zoomAround((Q.range[0] + Q.range[1]) / 2, 0.5));
  $('zoom-out').addEventListener('click', () => zoomAround((Q.range[0] + Q.range[1]) / 2, 2));
  $('pan-left').addEventListener('click', () => pan(-0.25));
  $('pan-right').addEventListener('click', () => pan(0.25));
  addEventListener('keydown', (e) => {
    if (e.target === $('search') || e.ctrlKey || e.metaKey || e.altKey) return;
    const mid = (Q.range[0] + Q.range[1]) / 2;
    const keys = {
      '+': () => zoomAround(mid, 0.5), '=': () => zoomAround(mid, 0.5), '-': () => zoomAround(mid, 2),
      ArrowLeft: () => pan(-0.25), ArrowRight: () => pan(0.25), '0': reset, Home: reset,
    };
    if (keys[e.key]) { e.preventDefault(); keys[e.key](); }
  });
  addEventListener('hashchange', () => Q.ready.then(applyAddress));
  addEventListener('resize', () => {
    for (const p of Q.plots) p.u.setSize({ width: plotWidth(), height: PLOT_HEIGHT });
    renderRows();
    setRange(Q.range[0], Q.range[1]);
  });
  Q.ready = start();
  Q.ready.catch((e) => status(e.message));
})();
