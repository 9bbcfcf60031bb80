// What the viewer's browser tests share: the recording and the server they
// open, Chromium driven by playwright-core, the library's own envelope to
// compare the page with, HTTP requests with any Host header, and a check
// that a screenshot shows something.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { chromium } from 'playwright-core';

export function setting(name) {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set: the tests run from CTest, which sets it`);
  return v;
}

// Debian's chromium, from QX_CHROMIUM or the PATH.
export function chromiumPath() {
  if (process.env.QX_CHROMIUM) return process.env.QX_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir || '.', 'chromium');
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return p;
    } catch { /* not here */ }
  }
  throw new Error('no chromium on PATH (scripts/install-deps.sh installs it; QX_CHROMIUM names another)');
}

export function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qxview-profile-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  return chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(), headless: true, args, viewport: { width: 1400, height: 900 },
  }).then((context) => {
    const close = context.close.bind(context);
    context.close = async () => { await close(); fs.rmSync(profile, { recursive: true, force: true }); };
    return context;
  });
}

// Starts `qxread view FILE --no-browser` and resolves with its address once
// it prints it.
export function startServer(file, extra = []) {
  const child = spawn(setting('QXREAD'), ['view', file, '--no-browser', ...extra], { stdio: ['ignore', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const line = out.split('\n')[0];
      if (out.includes('\n')) {
        const url = new URL(line.trim());
        resolve({
          child, url: url.href, origin: url.origin, port: Number(url.port), token: url.searchParams.get('token'),
          stop: () => new Promise((done) => { child.once('exit', (code, signal) => done({ code, signal })); child.kill('SIGINT'); }),
        });
      }
    });
    child.once('exit', (code) => reject(new Error(`qxread view exited with ${code}: ${err}`)));
  });
}

// A GET with the headers given as they are (Host included), to 127.0.0.1.
export function get(port, pathAndQuery, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, path: pathAndQuery, method: headers[':method'] || 'GET',
      headers: Object.fromEntries(Object.entries(headers).filter(([k]) => !k.startsWith(':'))) }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

// The library's envelope of a range, from the fixture program, which asks
// the reader directly.
export function libraryEnvelope(file, ch, t0, t1, columns) {
  const out = execFileSync(setting('QX_VIEWER_FIXTURE'), ['envelope', file, String(ch), String(t0), String(t1), String(columns)]);
  return JSON.parse(out.toString());
}

export function writeFixture(dir) {
  execFileSync(setting('QX_VIEWER_FIXTURE'), ['write', dir]);
  return JSON.parse(fs.readFileSync(path.join(dir, 'expected.json'), 'utf8'));
}

// The pixels of an 8-bit RGB or RGBA PNG (what Chromium writes), decoded
// with its five row filters.
export function pngPixels(buf) {
  let at = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at), type = buf.toString('ascii', at + 4, at + 8), data = buf.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('not an 8-bit non-interlaced PNG');
      channels = { 2: 3, 6: 4 }[data[9]];
      if (!channels) throw new Error(`PNG colour type ${data[9]}`);
    } else if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const px = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? px[y * stride + x - channels] : 0;
      const b = y > 0 ? px[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? px[(y - 1) * stride + x - channels] : 0;
      let pred = 0;
      if (f === 1) pred = a;
      else if (f === 2) pred = b;
      else if (f === 3) pred = (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * stride + x] = (v + pred) & 255;
    }
  }
  return { width, height, channels, px };
}

// The number of distinct colours in a PNG (a blank page has one or two).
export function distinctColours(buf) {
  const { px, channels } = pngPixels(buf);
  const seen = new Set();
  for (let i = 0; i < px.length; i += channels) seen.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
  return seen.size;
}
