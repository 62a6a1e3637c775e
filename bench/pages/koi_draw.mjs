// Fish drawing benchmark: the pond's fish as the scene draws them (30 at 1936×1096 by default), on an
// off-screen canvas in one headless Chromium, each frame flushed so that its rasterising is timed
// with its script; the fish module of the working tree beside the one of a git revision, in turns in
// the same run.
//
//   node bench/pages/koi_draw.mjs [--against HEAD] [--fish 30] [--size 1936x1096] [--rounds 6] [--frames 30]
//
// Per module: the best frame over all rounds (the least disturbed by other work on the machine) of
// the fish drawn and flushed (`drawMs`), of their script alone (`scriptMs`), and of an empty frame
// (`emptyMs`, the background and the flush); then the ratio of the working tree's drawing to the
// revision's. The frame benchmark (pond_frames.mjs) says what the whole page does; this one says
// whether a change to the fish's drawing is cheaper, which that one cannot tell on a busy machine.
import { chromium } from '../../tests/pages/node_modules/playwright-core/index.mjs';
import { readFile, readdir } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const arg = (name, d) => { const i = process.argv.indexOf(`--${name}`); return i > 0 ? process.argv[i + 1] : d; };
const against = arg('against', 'HEAD');
const fishCount = Number(arg('fish', '30'));
const [width, height] = arg('size', '1936x1096').split('x').map(Number);
const rounds = Number(arg('rounds', '6'));
const frames = Number(arg('frames', '30'));

const file = (await readdir(path.join(ROOT, 'dist/assets'))).find((f) => /^fish-.*\.js$/.test(f));
const rel = `dist/assets/${file}`;
const sources = {
  tree: await readFile(path.join(ROOT, rel), 'utf8'),
  [against]: execFileSync('git', ['-C', ROOT, 'show', `${against}:${rel}`], { maxBuffer: 1 << 26 }).toString(),
};

const browser = await chromium.launch({
  executablePath: process.env.FINWHIRL_BROWSER || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim(),
  args: ['--disable-gpu', '--enable-unsafe-swiftshader'],
});
const page = await browser.newPage();
await page.route('http://koi.localhost/**', (route) => {
  const u = new URL(route.request().url());
  if (u.pathname === '/') return route.fulfill({ contentType: 'text/html', body: '<!doctype html><body></body>' });
  return route.fulfill({ contentType: 'text/javascript', body: sources[u.searchParams.get('m')] });
});
page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
await page.goto('http://koi.localhost/');

// One round for one module: the best of `frames` frames of each kind. The fish are the pond's own
// (its seeds), swimming and turning, stepped between frames as the scene steps them.
async function round(m) {
  return page.evaluate(async ({ m, fishCount, width, height, frames }) => {
    const lib = await import(`/fish.js?m=${encodeURIComponent(m)}`);
    const c = new OffscreenCanvas(width, height);
    const g = c.getContext('2d', { alpha: false });
    const fish = [];
    for (let i = 0; i < fishCount; i++) {
      const { rng, style } = lib.pondKoiSeed(i);
      const k = lib.createKoi({ rng, style, width, height });
      k.speed = k.maxSpeed * 0.6;
      k.turnRate = ((i % 7) - 3) * 0.5;
      fish.push(k);
    }
    const best = { drawMs: Infinity, scriptMs: Infinity, emptyMs: Infinity };
    for (let f = 0; f < frames; f++) {
      for (const k of fish) k.phase += 0.1;
      let t0 = performance.now();
      g.fillStyle = '#0f3529';
      g.fillRect(0, 0, width, height);
      g.getImageData(0, 0, 1, 1);
      best.emptyMs = Math.min(best.emptyMs, performance.now() - t0);
      t0 = performance.now();
      g.fillRect(0, 0, width, height);
      for (const k of fish) lib.drawKoi(g, k);
      best.scriptMs = Math.min(best.scriptMs, performance.now() - t0);
      g.getImageData(0, 0, 1, 1);
      best.drawMs = Math.min(best.drawMs, performance.now() - t0);
    }
    return best;
  }, { m, fishCount, width, height, frames });
}

const r2 = (v) => Math.round(v * 100) / 100;
const best = {};
for (let i = 0; i < rounds; i++) {
  for (const m of Object.keys(sources)) {
    const r = await round(m);
    const b = best[m] || (best[m] = { drawMs: Infinity, scriptMs: Infinity, emptyMs: Infinity });
    for (const k of Object.keys(b)) b[k] = Math.min(b[k], r[k]);
  }
}
await browser.close();
for (const b of Object.values(best)) for (const k of Object.keys(b)) b[k] = r2(b[k]);
console.log(JSON.stringify({ size: `${width}x${height}`, fish: fishCount, rounds, frames, tree: best.tree, [against]: best[against],
  drawRatio: r2(best.tree.drawMs / best[against].drawMs) }));
