// Frame-time benchmark: the pond page beside a blank animation page, both in one headless Chromium
// started with the host's own switches, measured in turns in the same run.
//
//   node bench/pages/pond_frames.mjs [--size 1936x1096] [--seconds 6] [--rounds 3] [--fish 30]
//     [--settings '{"glint":"glint"}'] [--weather '{"status":200,"body":"…"}'] [--shot out.png]
//     [--trace trace.json]
//
// Per page and round: frames per second over --seconds after a warm-up (the blank page's animation
// frames; the frames the pond's scene worker drew, each at one of its own animation frames); the
// page's own work per frame (the time inside its animation-frame callbacks, p50 and p95); the
// renderer's main thread per frame (script, style, layout, paint and canvas raster together): its
// task time by the clock, and its CPU time, which a busy machine inflates less; and for the pond the
// scene worker's script per drawn frame (sceneP50, sceneP95; its canvas raster follows at the end of
// that task and is not in it). It prints one JSON line
// per round and a summary with the medians and the ratio pond / blank. Run it on an idle machine: a
// loaded one slows both pages, and the ratio is what stays comparable. `--shot` saves the pond as seen;
// `--trace` saves a browser trace of the pond's measured seconds in its last round (it slows the pond).
import { chromium } from '../../tests/pages/node_modules/playwright-core/index.mjs';
import { readFile } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ORIGIN = 'http://finwhirl.localhost';
const DIST = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../dist');
const MIME = { html: 'text/html', js: 'text/javascript', css: 'text/css', png: 'image/png', jpg: 'image/jpeg',
  webp: 'image/webp', woff2: 'application/font-woff', ico: 'image/vnd.microsoft.icon' };
// The host's browser switches (platform/webview/posix/cdp_launch.cpp and the main window's arguments).
const HOST_ARGS = ['--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-quic', '--disable-gpu', '--enable-unsafe-swiftshader', '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding', '--disable-background-timer-throttling'];
// The reference: a page that asks for every frame and draws a little in each, so each one is presented.
const BLANK = `<!doctype html><html><body style="margin:0;background:#0f3529;overflow:hidden">
<canvas id="c" style="position:fixed;inset:0"></canvas><script>
const c = document.getElementById('c'); c.width = innerWidth; c.height = innerHeight;
const g = c.getContext('2d', { alpha: false }); window.__frames = 0;
(function f(t) { g.fillStyle = '#0f3529'; g.fillRect(0, 0, 64, 64); g.fillStyle = '#e8603c';
  g.fillRect(32 + 24 * Math.sin(t / 300), 28, 8, 8); window.__frames++; requestAnimationFrame(f); })(0);
</script></body></html>`;

const arg = (name, d) => { const i = process.argv.indexOf(`--${name}`); return i > 0 ? process.argv[i + 1] : d; };
const [width, height] = arg('size', '1936x1096').split('x').map(Number);
const seconds = Number(arg('seconds', '6'));
const rounds = Number(arg('rounds', '3'));
const settings = JSON.stringify(Object.assign({ fishCount: Number(arg('fish', '30')) }, JSON.parse(arg('settings', '{}'))));
const weather = arg('weather', null);
const shot = arg('shot', '');
const trace = arg('trace', '');
const TRACE_CATEGORIES = ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline', 'cc', 'viz', 'gpu', 'blink', 'skia'];

// Times every animation-frame callback of the page; the pond counts its frames itself, the blank
// page in window.__frames.
function timeFrames() {
  const raf = window.requestAnimationFrame.bind(window);
  window.__work = [];
  window.requestAnimationFrame = (cb) => raf((t) => {
    const t0 = performance.now();
    try { cb(t); } finally { window.__work.push(performance.now() - t0); }
  });
}

function host([stored, live]) {
  const answers = { settings_read: stored, live_fetch: live ? JSON.parse(live) : null, is_occluded: false, is_audio_muted: false };
  window.__FINWHIRL__ = {
    invoke: (cmd) => Promise.resolve(cmd in answers ? answers[cmd] : null),
    event: { listen: () => Promise.resolve(() => {}), emit: () => Promise.resolve(), emitTo: () => Promise.resolve() },
  };
}

const pct = (xs, q) => { const s = xs.slice().sort((a, b) => a - b); return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN; };
const median = (xs) => pct(xs, 0.5);
const r1 = (v) => Math.round(v * 10) / 10;
const r2 = (v) => Math.round(v * 100) / 100;

async function measure(browser, which, last) {
  const context = await browser.newContext({ viewport: { width, height } });
  await context.addInitScript(timeFrames);
  await context.addInitScript(host, [settings, weather]);
  await context.route(`${ORIGIN}/**`, async (route) => {
    const rel = decodeURIComponent(new URL(route.request().url()).pathname).replace(/^\/+/, '') || 'index.html';
    if (rel === 'blank.html') return route.fulfill({ status: 200, contentType: 'text/html', body: BLANK });
    try {
      await route.fulfill({ status: 200, contentType: MIME[path.extname(rel).slice(1)] || 'text/html', body: await readFile(path.join(DIST, rel)) });
    } catch {
      await route.fulfill({ status: 404, body: '' });
    }
  });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`${which}: page error: ${e.message}`));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(`${ORIGIN}/${which === 'pond' ? 'index.html' : 'blank.html'}`);
  const frames = which === 'pond' ? () => window.__pond.frames().then((f) => f.drawn) : () => window.__frames;
  await page.waitForFunction(frames);
  await page.waitForTimeout(2000);
  const main = async () => {
    const m = (await cdp.send('Performance.getMetrics')).metrics;
    return ['TaskDuration', 'ThreadTime'].map((name) => m.find((x) => x.name === name).value);
  };
  const f0 = await page.evaluate(frames);
  const w0 = await page.evaluate(() => window.__work.length);
  const [k0, c0] = await main();
  const tracing = trace && last && which === 'pond';
  if (tracing) await browser.startTracing(page, { path: trace, categories: TRACE_CATEGORIES });
  const t0 = Date.now();
  await page.waitForTimeout(seconds * 1000);
  if (tracing) await browser.stopTracing();
  const f1 = await page.evaluate(frames);
  const [k1, c1] = await main();
  const elapsed = (Date.now() - t0) / 1000;
  const work = await page.evaluate((from) => window.__work.slice(from), w0);
  const extra = which === 'pond' ? await page.evaluate(async () => ({ fish: (await window.__pond.fish()).length, water: window.__pond.water,
    sceneTimes: await window.__pond.frameTimes() })) : {};
  if (extra.sceneTimes) {
    const times = extra.sceneTimes;
    delete extra.sceneTimes;
    Object.assign(extra, { sceneP50: r2(median(times)), sceneP95: r2(pct(times, 0.95)) });
  }
  if (which === 'pond' && shot) await page.screenshot({ path: shot });
  await context.close();
  const n = Math.max(1, f1 - f0);
  return { page: which, fps: r1(n / elapsed), workP50: r2(median(work)), workP95: r2(pct(work, 0.95)), mainPerFrame: r2(((k1 - k0) * 1000) / n),
    mainCpuPerFrame: r2(((c1 - c0) * 1000) / n), ...extra };
}

const browser = await chromium.launch({
  executablePath: process.env.FINWHIRL_BROWSER || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim(),
  args: HOST_ARGS,
});
const runs = { blank: [], pond: [] };
for (let i = 0; i < rounds; i++) {
  for (const which of ['blank', 'pond']) {
    const r = await measure(browser, which, i === rounds - 1);
    runs[which].push(r);
    console.log(JSON.stringify({ round: i + 1, ...r }));
  }
}
await browser.close();
const sum = (which) => ({
  fps: median(runs[which].map((r) => r.fps)),
  workP50: median(runs[which].map((r) => r.workP50)),
  workP95: median(runs[which].map((r) => r.workP95)),
  mainPerFrame: median(runs[which].map((r) => r.mainPerFrame)),
  mainCpuPerFrame: median(runs[which].map((r) => r.mainCpuPerFrame)),
  ...(which === 'pond' ? { sceneP50: median(runs.pond.map((r) => r.sceneP50)), sceneP95: median(runs.pond.map((r) => r.sceneP95)) } : {}),
});
const blank = sum('blank');
const pond = sum('pond');
console.log(JSON.stringify({ size: `${width}x${height}`, settings: JSON.parse(settings), rounds, seconds, blank, pond,
  fpsRatio: r2(pond.fps / blank.fps) }));
