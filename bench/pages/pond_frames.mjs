// Frame rate of the pond page in headless Chromium, and optionally a screenshot of it.
//   node bench/pages/pond_frames.mjs [--size 1920x1080] [--seconds 5] [--shot out.png] [--settings '{"fishCount":50}']
//     [--weather '{"status":200,"body":"…"}']   (the answer of "live_fetch", for the weather widget)
// Run on demand; the numbers depend on the machine and on software rendering.
import { chromium } from '../../tests/pages/node_modules/playwright-core/index.mjs';
import { readFile } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ORIGIN = 'http://finwhirl.localhost';
const DIST = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../dist');
const MIME = { html: 'text/html', js: 'text/javascript', css: 'text/css', png: 'image/png', jpg: 'image/jpeg',
  webp: 'image/webp', woff2: 'application/font-woff', ico: 'image/vnd.microsoft.icon' };

const arg = (name, d) => { const i = process.argv.indexOf(`--${name}`); return i > 0 ? process.argv[i + 1] : d; };
const [width, height] = arg('size', '1920x1080').split('x').map(Number);
const seconds = Number(arg('seconds', '5'));
const shot = arg('shot', '');
const settings = arg('settings', null);
const weather = arg('weather', null);

const browser = await chromium.launch({
  executablePath: process.env.FINWHIRL_BROWSER || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim(),
  args: [...(process.env.NOGL ? ['--disable-gpu', '--disable-webgl'] : ['--use-angle=swiftshader', '--enable-unsafe-swiftshader']), '--no-first-run', '--disable-background-networking'],
});
const context = await browser.newContext({ viewport: { width, height } });
await context.addInitScript(([stored, live]) => {
  const answers = { settings_read: stored, live_fetch: live ? JSON.parse(live) : null };
  window.__FINWHIRL__ = {
    invoke: (cmd) => Promise.resolve(cmd in answers ? answers[cmd] : null),
    event: { listen: () => Promise.resolve(() => {}), emit: () => Promise.resolve() },
  };
}, [settings, weather]);
await context.route(`${ORIGIN}/**`, async (route) => {
  const rel = decodeURIComponent(new URL(route.request().url()).pathname).replace(/^\/+/, '') || 'index.html';
  try {
    await route.fulfill({ status: 200, contentType: MIME[path.extname(rel).slice(1)] || 'text/html', body: await readFile(path.join(DIST, rel)) });
  } catch {
    await route.fulfill({ status: 404, body: '' });
  }
});
const page = await context.newPage();
page.on('pageerror', (e) => console.error('page error:', e.message));
await page.goto(`${ORIGIN}/index.html${process.env.Q || ""}`);
await page.waitForFunction(() => window.__pond && window.__pond.frames > 0);
const f0 = await page.evaluate(() => window.__pond.frames);
const t0 = Date.now();
await page.waitForTimeout(seconds * 1000);
const f1 = await page.evaluate(() => window.__pond.frames);
const fps = ((f1 - f0) * 1000) / (Date.now() - t0);
const info = await page.evaluate(() => ({ webgl: window.__pond.webgl, fish: window.__pond.fish().length }));
console.log(JSON.stringify({ width, height, seconds, fps: Math.round(fps * 10) / 10, ...info }));
if (shot) await page.screenshot({ path: shot });
await browser.close();
