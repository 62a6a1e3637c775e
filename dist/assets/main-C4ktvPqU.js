// The pond behind the desktop icons: koi, lotus, water light, weather and day/night, driven by the
// host's forwarded mouse and coverage events. The scene itself is stepped and drawn in a worker
// (runPondScene); this page forwards the input, the settings and its frame times to it.
import { invoke } from './core-CYtF6UP-.js';
import { listen, emitTo } from './event-DrJ9mqYy.js';
import { createWindow } from './window-D4mQiB-l.js';
import * as dlog from './dlog-CukQ8WuG.js';
import {
  LOW_FISH_CAP, t, applyI18n, normalizeSettings, readSettingsFile, changeSettingsFile, cleanName, cleanText, showToast, el,
  isNightNow, seasonNow, hitKoi, defaultKoiName,
  SETTINGS_CHANGED_EVENT, KEY_MAX, FISH_MAX, WEATHER_API, currentWeatherUrl,
} from './fish-p5Xuy_30.js';

dlog.initDiag('main');

const $ = (id) => document.getElementById(id);
const pondCanvas = $('pond');
const waterCanvas = $('waterGL');
const tipEl = $('koiTip');
const toastEl = $('toast');
const brandSubEl = $('brandSub');

const WINDOW_OFFSET = 8;           // the pond window starts this many physical pixels beyond the screen
const LIVE_REFRESH_MS = 15 * 60 * 1000;
const LIVE_RETRY_MS = 5 * 60 * 1000;
const RANDOM_WEATHER_MS = 20 * 60 * 1000;

// The user's performance choice ("gpu_info" mode from the flag files): "low" draws at most
// LOW_FISH_CAP fish (the settings page says so beside the count), without the water light and at one
// pixel per page pixel; "high" never limits; otherwise slow frames step the water light down. The
// fish count itself is the user's and is never lowered for speed.
const PERF = { mode: '', cap: FISH_MAX };

const S = {
  settings: normalizeSettings(null),
  writable: true,                  // false when the stored file could not be read: never write over it
  lang: 'zh-CN',
  W: 1, H: 1, dpr: 1,
  t: 0, nightMix: 0, raf: 0,       // the scene's clock and night mix as of its latest frame
  occluded: false, muted: false,
  night: false,
  season: 'summer',
  fish: [],                        // the scene's fish where it drew them last: [{ id, x, y, heading, len, bodyW, name }]
  names: new Map(), fed: new Map(),
  pointer: { x: -1e4, y: -1e4, seen: false },
  down: null,
  tipFish: null, tipText: '', tipX: -1, tipY: -1,
  namingId: null,
  weatherKind: null, randomKind: null,
  live: { status: 'off', data: null, gen: 0, timer: 0 },
  firstFrameSent: false,
  started: false,
};

/* ---------------------------------------------------------------- small helpers */

const rnd = (a, b) => a + (b - a) * Math.random();
const toast = (key, fields) => showToast(toastEl, t(S.lang, key, fields));

// A picture as a bitmap the scene's worker can take, or null.
function loadBitmap(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.decoding = 'async';
    img.onload = () => (img.naturalWidth ? createImageBitmap(img).then(resolve, () => resolve(null)) : resolve(null));
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

/* ---------------------------------------------------------------- the scene's worker */

// Messages to the scene go in the order they are made; those made before the worker exists wait for it.
const SCENE = { worker: null, early: [], asks: new Map(), nextAsk: 1, drawn: 0 };
let sceneStarted = null;           // settles once the page has sent the scene its settings and size

function toScene(m, transfer = []) {
  if (SCENE.worker) SCENE.worker.postMessage(m, transfer);
  else SCENE.early.push([m, transfer]);
}

// A question to the scene (the test view): the worker answers after every message sent before it,
// and after drawing what they changed, so the page's copy of the fish (the tip, clicks on a fish) is
// as new as the answer.
function askScene(what) {
  return sceneStarted.then(() => new Promise((resolve) => {
    const id = SCENE.nextAsk++;
    SCENE.asks.set(id, resolve);
    toScene({ kind: 'ask', id, what });
  }));
}


// The worker runs a copy of the shared bundle: fetched here and handed over as a blob, so the worker
// itself requests nothing from the page origin.
async function startSceneWorker() {
  const lib = await (await fetch(new URL('./fish-p5Xuy_30.js', import.meta.url))).text();
  const libUrl = URL.createObjectURL(new Blob([lib], { type: 'text/javascript' }));
  const boot = `import { runPondScene } from ${JSON.stringify(libUrl)}; runPondScene(self);`;
  const worker = new Worker(URL.createObjectURL(new Blob([boot], { type: 'text/javascript' })), { type: 'module' });
  worker.onmessage = ({ data }) => onSceneMessage(data);
  worker.onerror = (e) => dlog.error(`pond scene: ${e.message || 'worker failed'}`);
  const canvas = pondCanvas.transferControlToOffscreen();
  worker.postMessage({ kind: 'init', canvas, W: S.W, H: S.H, dpr: S.dpr }, [canvas]);
  SCENE.worker = worker;
  for (const [m, transfer] of SCENE.early) worker.postMessage(m, transfer);
  SCENE.early = [];
}

function onSceneMessage(m) {
  if (m.kind === 'answer') {
    const resolve = SCENE.asks.get(m.id);
    SCENE.asks.delete(m.id);
    if (resolve) resolve(m.value);
    return;
  }
  if (m.kind !== 'frame') return;
  SCENE.drawn = m.drawn;
  S.t = m.t;
  S.nightMix = m.nightMix;
  S.fish = m.fish.map(([id, x, y, heading, len, bodyW]) => ({ id, x, y, heading, len, bodyW, name: fishName(id) }));
  for (const id of m.ate) { nibble(); noteFed(id); }
  if (m.slow) slowFrames();
  if (m.drawn === 1) requestAnimationFrame(reportFirstFrame);
  drawGL();
  musicStep();
  updateTip();
}

// Tells the scene what to draw, from the settings and the page's clocks.
function syncScene() {
  const s = S.settings;
  const cf = s.customFish;
  toScene({
    kind: 'scene', want: Math.min(s.fishCount, PERF.cap), bgTheme: s.bgTheme, season: S.season, waterFx: s.waterFx,
    egret: s.egret, night: S.night, weather: S.weatherKind,
    custom: cf ? { body: cf.body, spot: cf.spot, bodyW: cf.bodyW, tailLen: cf.tailLen, texture: cf.texture } : null,
  });
}

/* ---------------------------------------------------------------- artwork */

const ART = { requested: false, slate: false, texture: '' };

// The pictures arrive after the first frame; until then (or without them) the scene draws its own.
function requestArt() {
  if (ART.requested) return;
  ART.requested = true;
  Promise.all([
    loadBitmap('/lotus-leaf.webp'), loadBitmap('/lotus-leaf-var1.webp'), loadBitmap('/lotus-leaf-var2.webp'),
    loadBitmap('/lotus-flower.webp'), loadBitmap('/lotus-flower-var2.webp'), loadBitmap('/lotus-seedpod.webp'),
  ]).then(([l0, l1, l2, f0, f1, sp]) => {
    const leaves = [l0, l1, l2].filter(Boolean);
    const flowers = [f0, f1].filter(Boolean);
    if (!leaves.length && !flowers.length && !sp) return;
    toScene({ kind: 'art', leaves, flowers, seedpod: sp }, [...leaves, ...flowers, ...(sp ? [sp] : [])]);
    dlog.info('lotus pictures loaded');
  });
}

function requestSlate() {
  if (ART.slate) return;
  ART.slate = true;
  loadBitmap('/pondbg_slate.webp').then((bitmap) => { if (bitmap) toScene({ kind: 'slate', bitmap }, [bitmap]); });
}

// The user's painting for the drawn fish, loaded once per painting.
function requestTexture(key) {
  if (!key || ART.texture === key) return;
  ART.texture = key;
  loadBitmap(key).then((bitmap) => { if (bitmap) toScene({ kind: 'texture', key, bitmap }, [bitmap]); });
}

/* ---------------------------------------------------------------- water light (WebGL) */

// Without a GPU the browser reads the light's pixels back for every frame it draws, and waits for
// them: the light is painted in a worker, so that wait holds up the worker, not the page's frames.
// It is soft and slow, so it is drawn small and on every other frame, and a machine that still falls
// behind takes it smaller, then without the light at all.
const WATER_STEPS = [{ scale: 0.5, every: 2 }, { scale: 0.25, every: 3 }];
const GL = { worker: null, w: 0, h: 0, step: 0 };

const VERT = 'attribute vec2 p;varying vec2 v;void main(){v=p*0.5+0.5;gl_Position=vec4(p,0.0,1.0);}';
// Caustic lines where two warped wave fields cross, plus small sparkles for the glint effect.
const FRAG = `precision mediump float;
varying vec2 v;
uniform vec2 uRes;
uniform float uTime;
uniform float uGlint;
uniform float uNight;
float field(vec2 p, float t) {
  float a = sin(p.x * 1.6 + t * 0.8 + sin(p.y * 1.2 + t * 0.5) * 1.6);
  float b = sin(p.y * 1.8 - t * 0.6 + sin(p.x * 1.05 - t * 0.45) * 1.8);
  float c = sin((p.x + p.y) * 1.25 + t * 0.4 + sin(p.x * 0.7 - t * 0.3));
  return a + b + c;
}
void main() {
  vec2 p = v * uRes / 150.0;
  float t = uTime;
  float f1 = field(p, t);
  float f2 = field(p * 1.7 + 3.1, t * 1.3);
  float lines = pow(1.0 - abs(sin(f1 * 1.1)), 14.0) * 0.9 + pow(1.0 - abs(sin(f2 * 1.05)), 16.0) * 0.6;
  float light = lines * (0.22 - 0.15 * uNight);
  float s = sin(p.x * 31.0 + t * 2.1) * sin(p.y * 27.0 - t * 1.7) * sin((p.x - p.y) * 13.0 + t * 1.3);
  float sparkle = smoothstep(0.965, 1.0, s) * uGlint * (0.8 - 0.5 * uNight) * (0.5 + 0.5 * sin(f1 + t));
  vec3 col = vec3(0.78, 1.0, 0.92) * light + vec3(1.0, 0.98, 0.9) * sparkle;
  float a = clamp(light + sparkle, 0.0, 1.0);
  gl_FragColor = vec4(col, a);
}`;

// The worker's side: it owns the light's canvas and draws when the page asks, with the page's values.
function waterWorker(VERT, FRAG) {
  let canvas = null;
  let gl = null;
  let u = null;
  const build = () => {
    gl = canvas.getContext('webgl', { premultipliedAlpha: true, alpha: true, antialias: false, preserveDrawingBuffer: false });
    if (!gl) return 'no WebGL, drawing without it';
    const compile = (type, src) => {
      const sh = gl.createShader(type);
      gl.shaderSource(sh, src);
      gl.compileShader(sh);
      return gl.getShaderParameter(sh, gl.COMPILE_STATUS) ? sh : null;
    };
    const vs = compile(gl.VERTEX_SHADER, VERT);
    const fs = compile(gl.FRAGMENT_SHADER, FRAG);
    const prog = gl.createProgram();
    if (vs && fs) { gl.attachShader(prog, vs); gl.attachShader(prog, fs); gl.linkProgram(prog); }
    if (!vs || !fs || !gl.getProgramParameter(prog, gl.LINK_STATUS)) { gl = null; return 'shader did not build'; }
    gl.useProgram(prog);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    const loc = gl.getAttribLocation(prog, 'p');
    gl.enableVertexAttribArray(loc);
    gl.vertexAttribPointer(loc, 2, gl.FLOAT, false, 0, 0);
    u = Object.fromEntries(['uRes', 'uTime', 'uGlint', 'uNight'].map((n) => [n, gl.getUniformLocation(prog, n)]));
    canvas.addEventListener('webglcontextlost', (e) => { e.preventDefault(); gl = null; postMessage({ lost: true }); });
    return '';
  };
  onmessage = ({ data: m }) => {
    if (m.canvas) { canvas = m.canvas; const failed = build(); if (failed) postMessage({ failed }); return; }
    if (m.off) { const lose = gl && gl.getExtension('WEBGL_lose_context'); gl = null; if (lose) lose.loseContext(); return; }
    if (m.w) { canvas.width = m.w; canvas.height = m.h; }
    if (!gl || !m.draw) return;
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.uniform2f(u.uRes, m.W, m.H);
    gl.uniform1f(u.uTime, m.t);
    gl.uniform1f(u.uGlint, m.glint);
    gl.uniform1f(u.uNight, m.night);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  };
}

function initGL() {
  // A throwaway context first: a machine without WebGL draws without the light and says so now.
  const probe = document.createElement('canvas').getContext('webgl');
  if (!probe || !waterCanvas.transferControlToOffscreen || typeof Worker === 'undefined') {
    dlog.info('water light: no WebGL, drawing without it');
    return;
  }
  const lose = probe.getExtension('WEBGL_lose_context');
  if (lose) lose.loseContext();
  const src = `(${waterWorker})(${JSON.stringify(VERT)}, ${JSON.stringify(FRAG)});`;
  const worker = new Worker(URL.createObjectURL(new Blob([src], { type: 'text/javascript' })));
  const canvas = waterCanvas.transferControlToOffscreen();
  worker.postMessage({ canvas }, [canvas]);
  worker.onmessage = ({ data: m }) => {
    if (GL.worker !== worker) return;
    GL.worker = null;
    if (m.failed) dlog.warn(`water light: ${m.failed}`);
  };
  GL.worker = worker;
}

function sizeGL() {
  const { scale } = WATER_STEPS[GL.step];
  GL.w = Math.max(1, Math.round(S.W * scale));
  GL.h = Math.max(1, Math.round(S.H * scale));
  GL.worker.postMessage({ w: GL.w, h: GL.h });
}

// The scene's frames have been slow for a while: unless the user chose high performance, the water
// light gets cheaper.
function slowFrames() {
  if (PERF.mode === 'high' || !GL.worker) return;
  stepWaterDown();
}

// The next cheaper water light: smaller, then none.
function stepWaterDown() {
  if (GL.step + 1 < WATER_STEPS.length) {
    GL.step += 1;
    sizeGL();
    dlog.warn(`slow frames: water light at ${WATER_STEPS[GL.step].scale} of the page`);
  } else {
    GL.worker.postMessage({ off: true });
    GL.worker = null;
    waterCanvas.hidden = true;
    dlog.warn('slow frames: water light off');
  }
}

function waterState() {
  return GL.worker ? `webgl ${WATER_STEPS[GL.step].scale}` : 'off';
}

// With the scene's frames, at the scene's clock and night mix.
function drawGL() {
  if (!GL.worker || SCENE.drawn % WATER_STEPS[GL.step].every !== 0) return;
  GL.worker.postMessage({ draw: true, W: S.W, H: S.H, t: S.t, glint: S.settings.glint === 'glint' ? 1 : 0, night: S.nightMix });
}


/* ---------------------------------------------------------------- sound */

const AUDIO = { ctx: null, master: null, nextNote: 0, failed: false };
const PENTA = [261.63, 293.66, 329.63, 392.0, 440.0, 523.25, 587.33, 659.25];

function ensureAudio() {
  if (AUDIO.ctx || AUDIO.failed || S.settings.sound === 'off') return AUDIO.ctx;
  try {
    const AC = window.AudioContext || window.webkitAudioContext;
    AUDIO.ctx = new AC();
    AUDIO.master = AUDIO.ctx.createGain();
    AUDIO.master.connect(AUDIO.ctx.destination);
    applyVolume();
  } catch (_) {
    AUDIO.failed = true;
  }
  return AUDIO.ctx;
}

function targetGain() {
  if (S.muted || S.settings.sound === 'off') return 0;
  return (S.settings.soundLevel / 100) * 0.5;
}

function applyVolume() {
  if (!AUDIO.master) return;
  const g = targetGain();
  AUDIO.master.gain.cancelScheduledValues(AUDIO.ctx.currentTime);
  AUDIO.master.gain.setValueAtTime(g, AUDIO.ctx.currentTime);
}

function tone(freq, dur, vol, type = 'sine', sweep = 0) {
  const ac = ensureAudio();
  if (!ac || targetGain() === 0) return;
  const now = ac.currentTime;
  const osc = ac.createOscillator();
  const g = ac.createGain();
  osc.type = type;
  osc.frequency.setValueAtTime(freq, now);
  if (sweep) osc.frequency.exponentialRampToValueAtTime(freq * sweep, now + dur);
  g.gain.setValueAtTime(0.0001, now);
  g.gain.exponentialRampToValueAtTime(vol, now + 0.012);
  g.gain.exponentialRampToValueAtTime(0.0001, now + dur);
  osc.connect(g);
  g.connect(AUDIO.master);
  osc.start(now);
  osc.stop(now + dur + 0.05);
}

const plop = () => tone(rnd(520, 700), 0.18, 0.35, 'sine', 0.35);
const nibble = () => tone(rnd(900, 1200), 0.07, 0.12, 'triangle', 0.6);

function musicStep() {
  if (S.settings.sound !== 'music' || !AUDIO.ctx || S.t < AUDIO.nextNote) return;
  AUDIO.nextNote = S.t + rnd(1.6, 3.8);
  const f = PENTA[Math.floor(Math.random() * PENTA.length)] * (S.night ? 0.5 : 1);
  tone(f, 2.6, 0.16, 'sine');
  if (Math.random() < 0.4) tone(f * 1.5, 2.2, 0.06, 'sine');
}

/* ---------------------------------------------------------------- fish */

// Names are the page's: stored ones, else the default of the fish's number in the page language.
function fishName(id) {
  return S.names.get(id) || '';
}

function syncNames() {
  const s = S.settings;
  const want = Math.min(s.fishCount, PERF.cap);
  S.names.clear();
  for (let i = 0; i < want; i++) {
    const stored = s.koi['k' + i];
    S.names.set('k' + i, stored && stored.name ? stored.name : defaultKoiName(i, S.lang));
    if (!S.fed.has('k' + i)) S.fed.set('k' + i, stored ? stored.fed : 0);
  }
  if (s.customFish) S.names.set('custom', s.customFish.name || defaultKoiName(7, S.lang));
  for (const k of S.fish) k.name = fishName(k.id);
}

// The fish under the pointer at a press and at its release are compared by id: the page's copy of
// the fish is renewed with every frame the scene draws.
const sameFish = (a, b) => !!a && !!b && a.id === b.id;

function fishAt(x, y) {
  for (let i = S.fish.length - 1; i >= 0; i--) if (hitKoi(S.fish[i], x, y)) return S.fish[i];
  return null;
}

/* ---------------------------------------------------------------- weather and seasons */

function currentWeather() {
  const s = S.settings;
  if (s.weatherMode === 'manual') return s.weatherType;
  if (s.weatherMode === 'random') return S.randomKind;
  if (s.weatherMode === 'live') return S.live.data ? S.live.data.kind : null;
  return null;
}

function pickRandomWeather() {
  const kinds = ['clear', 'clear', 'cloudy', 'overcast', 'fog', 'rain', S.season === 'winter' ? 'snow' : 'rain'];
  S.randomKind = kinds[Math.floor(Math.random() * kinds.length)];
}


/* ---------------------------------------------------------------- frame */

function schedule() {
  if (!S.raf && !S.occluded) S.raf = requestAnimationFrame(frame);
}

// The page's frame: its time goes to the scene, which steps and draws in its worker.
function frame(now) {
  S.raf = 0;
  if (S.occluded) return;
  toScene({ kind: 'frame', time: now });
  schedule();
}

// The frame after the first has begun once the first one was presented: the host may show the window.
function reportFirstFrame() {
  if (S.firstFrameSent) return;
  S.firstFrameSent = true;
  invoke('wp_first_frame_ready', {}).catch((e) => dlog.warn(`first frame report failed: ${e}`));
  dlog.info(`first frame ${S.W}x${S.H} @${S.dpr} fish=${S.fish.length}`);
}

/* ---------------------------------------------------------------- layout */

function measure() {
  const dpr = PERF.mode === 'low' ? 1 : Math.min(window.devicePixelRatio || 1, 2);
  return [Math.max(1, window.innerWidth), Math.max(1, window.innerHeight), dpr];
}

// Sizes the canvases; the scene repaints what depends on the size, and its fish keep their place in
// proportion.
function layout() {
  const [W, H, dpr] = measure();
  if (S.started && W === S.W && H === S.H && dpr === S.dpr) return;
  S.W = W; S.H = H; S.dpr = dpr;
  toScene({ kind: 'size', W, H, dpr });
  if (GL.worker) sizeGL();
}

/* ---------------------------------------------------------------- chips, tip and widget */

const dnChip = el('div', { id: 'dayNight', class: 'chip' });
const dnIcon = el('span', { id: 'dnIcon', 'aria-hidden': 'true' });
const dnLabel = el('span', { class: 'dnlabel' });
dnChip.append(dnIcon, dnLabel);
// Below the title line, centred: the chip sheet rule gives the pill, the place is this chip's own.
Object.assign(dnChip.style, { top: '64px', left: '50%', transform: 'translateX(-50%)' });

const SVG_NS = 'http://www.w3.org/2000/svg';
function svgIcon(kind) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '16');
  svg.setAttribute('height', '16');
  const add = (tag, attrs) => {
    const n = document.createElementNS(SVG_NS, tag);
    for (const [k, v] of Object.entries(attrs)) n.setAttribute(k, v);
    svg.append(n);
  };
  switch (kind) {
    case 'night':
      add('path', { d: 'M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z', fill: '#f2e08a' });
      break;
    case 'cloudy': case 'overcast': case 'fog':
      add('path', { d: 'M7 18h10a4 4 0 0 0 0-8 5.5 5.5 0 0 0-10.6 1.5A3.3 3.3 0 0 0 7 18z', fill: kind === 'cloudy' ? '#eef4f7' : '#c7d0d6' });
      break;
    case 'rain':
      add('path', { d: 'M7 14h10a4 4 0 0 0 0-8 5.5 5.5 0 0 0-10.6 1.5A3.3 3.3 0 0 0 7 14z', fill: '#c7d0d6' });
      add('path', { d: 'M8 17l-1 3M12 17l-1 3M16 17l-1 3', stroke: '#9fd0ff', 'stroke-width': '1.6', 'stroke-linecap': 'round' });
      break;
    case 'snow':
      add('path', { d: 'M7 14h10a4 4 0 0 0 0-8 5.5 5.5 0 0 0-10.6 1.5A3.3 3.3 0 0 0 7 14z', fill: '#e6eef3' });
      add('circle', { cx: '8', cy: '19', r: '1.2', fill: '#fff' });
      add('circle', { cx: '12', cy: '20', r: '1.2', fill: '#fff' });
      add('circle', { cx: '16', cy: '19', r: '1.2', fill: '#fff' });
      break;
    default:
      add('circle', { cx: '12', cy: '12', r: '4.6', fill: '#ffd27a' });
      add('path', { d: 'M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1', stroke: '#ffd27a', 'stroke-width': '1.8', 'stroke-linecap': 'round' });
  }
  return svg;
}

function renderDayNight() {
  dnIcon.replaceChildren(svgIcon(S.night ? 'night' : 'day'));
  dnLabel.textContent = t(S.lang, S.night ? 'dn.night' : 'dn.day');
  if (S.night) document.body.setAttribute('data-night', '1');
  else document.body.removeAttribute('data-night');
}

function updateTip() {
  const p = S.pointer;
  const k = p.seen ? fishAt(p.x, p.y) : null;
  if (!k) {
    if (S.tipFish) { S.tipFish = null; tipEl.classList.remove('show'); }
    return;
  }
  if (!sameFish(k, S.tipFish) || tipEl.textContent !== k.name) {
    S.tipFish = k;
    tipEl.textContent = k.name;
    tipEl.classList.add('show');
  }
  const x = Math.round(k.x);
  const y = Math.round(k.y - k.len * 0.45 - 18);
  if (x !== S.tipX || y !== S.tipY) {
    S.tipX = x; S.tipY = y;
    tipEl.style.transform = `translate(${x}px, ${y}px) translate(-50%, -100%)`;
  }
}

let widget = null;

// Every outside text (city, description) goes in as text: the service's answer is not trusted markup.
function renderWidget() {
  const s = S.settings;
  const show = s.weatherMode === 'live';
  if (!show) { if (widget) widget.classList.add('hidden'); return; }
  if (!widget) {
    widget = el('div', { id: 'weatherWidget', class: 'hidden' });
    document.body.append(widget);
  }
  widget.className = s.widgetStyle;
  const L = S.lang;
  const d = S.live.data;
  const status = S.live.status;
  const message = status === 'noKey' ? t(L, 'widget.noKey') : status === 'badKey' ? t(L, 'widget.badKey')
    : status === 'failed' && !d ? t(L, 'widget.failed') : !d ? t(L, 'widget.loading') : null;
  const plan = s.widgetStyle;
  const deg = (v) => (typeof v === 'number' && Number.isFinite(v) ? Math.round(v) : '–');
  const temp = (cls) => el('span', { class: `${cls} wnum` }, d ? String(deg(d.temp)) : '–', el('sup', { text: '°' }));
  const hilo = (cls, spaced) => el('div', { class: cls },
    el('span', { class: 'up wnum', text: `↑${spaced ? ' ' : ''}${d ? deg(d.hi) : '–'}°` }), ' ',
    el('span', { class: 'dn wnum', text: `↓${spaced ? ' ' : ''}${d ? deg(d.lo) : '–'}°` }));
  const aqi = (cls) => (d && d.aqi ? el('div', { class: cls }, el('span', { class: 'aqi-dot', 'data-aqi': String(d.aqi) }),
    t(L, 'widget.aqi', { v: t(L, `aqi.${d.aqi}`) })) : null);
  const desc = message || (d ? d.desc : '');
  const parts = [];
  if (!d) {
    // No data yet (or no key): one line saying so, in the style's own text class.
    const cls = { planA: 'pA-desc', planB: 'pB-desc', planC: 'pC-desc', planE: 'pE-wx' }[plan];
    widget.replaceChildren(el('div', { class: cls, text: message }));
    return;
  }
  if (plan === 'planA') {
    parts.push(el('div', { class: 'pA-row1' }, temp('pA-temp'), el('span', { class: 'pA-icon' }, svgIcon(d ? d.kind : 'day'))));
    parts.push(el('div', { class: 'pA-desc', text: desc }));
    if (d) {
      parts.push(hilo('pA-hilo', true));
      parts.push(el('div', { class: 'pA-meta' }, el('div', { class: 'pA-city', text: d.city }), el('span', { class: 'pA-hum', text: t(L, 'widget.hum', { v: deg(d.hum) }) })));
      parts.push(aqi('pA-aqi'));
      parts.push(el('div', { class: 'pA-feels', text: t(L, 'widget.feels', { v: deg(d.feels) }) }));
    }
  } else if (plan === 'planB') {
    parts.push(temp('pB-temp'));
    parts.push(el('div', { class: 'pB-side' },
      el('div', { class: 'pB-desc', text: desc }),
      d ? hilo('pB-hilo', false) : null,
      d ? el('div', { class: 'pB-meta', text: d.city }) : null,
      d ? el('div', { class: 'pB-hum', text: t(L, 'widget.hum', { v: deg(d.hum) }) }) : null,
      aqi('pB-aqi')));
  } else if (plan === 'planC') {
    parts.push(el('span', { class: 'pC-icon' }, svgIcon(d ? d.kind : 'day')), temp('pC-temp'), el('span', { class: 'pC-desc', text: desc }));
    if (d) parts.push(hilo('pC-hilo', false), aqi('pC-aqi'));
  } else {
    parts.push(el('div', { class: 'pE-wx', text: message || (d ? t(L, `weather.${d.kind}`) : '') }));
    if (d) {
      parts.push(el('div', { class: 'pE-temp wnum', text: `${deg(d.temp)}°` }));
      parts.push(el('div', { class: 'pE-hilo wnum', text: `${deg(d.lo)}°~${deg(d.hi)}°` }));
      parts.push(aqi('pE-aqi'));
    }
    parts.push(el('div', { class: 'pE-seal', text: sealChar() }));
    loadKaiFont();
  }
  widget.replaceChildren(...parts.filter(Boolean));
}

function sealChar() {
  const k = S.weatherKind;
  const zh = { clear: '晴', cloudy: '云', overcast: '阴', fog: '雾', rain: '雨', snow: '雪' };
  return k ? zh[k] : '澜';
}

let kaiRequested = false;
function loadKaiFont() {
  if (kaiRequested || typeof FontFace === 'undefined') return;
  kaiRequested = true;
  const face = new FontFace('Finwhirl Kai', 'url(/fonts/text-kai.woff2)', { display: 'swap' });
  face.load().then((f) => {
    document.fonts.add(f);
    // The sheet's kai stack, with the carried face first (the sheet keeps the UI font for ja, ko, en).
    document.documentElement.style.setProperty('--font-kai-stack', '"Finwhirl Kai", KaiTi, STKaiti, "Yu Kyokasho", "Noto Serif SC", serif');
  }).catch(() => {});
}

function widgetHit(x, y) {
  if (!widget || widget.classList.contains('hidden')) return false;
  const r = widget.getBoundingClientRect();
  return x >= r.left - 6 && x <= r.right + 6 && y >= r.top - 6 && y <= r.bottom + 6;
}

/* ---------------------------------------------------------------- live weather */

function kindOf(id) {
  if (id >= 200 && id < 600) return 'rain';
  if (id >= 600 && id < 700) return 'snow';
  if (id >= 700 && id < 800) return 'fog';
  if (id === 800) return 'clear';
  if (id === 801 || id === 802) return 'cloudy';
  return 'overcast';
}

function scheduleLive(ms) {
  clearTimeout(S.live.timer);
  S.live.timer = setTimeout(fetchLive, ms);
}

// The request carries the user's key: it never goes into a log line or a notice.
async function fetchLive() {
  const s = S.settings;
  clearTimeout(S.live.timer);
  if (s.weatherMode !== 'live') { S.live.status = 'off'; return; }
  const gen = ++S.live.gen;
  if (!s.owmKey) { S.live.status = 'noKey'; S.live.data = null; renderWidget(); return; }
  const key = encodeURIComponent(s.owmKey);
  try {
    const res = await invoke('live_fetch', { url: currentWeatherUrl(s, S.lang) });
    if (gen !== S.live.gen) return;
    if (!res || res.status !== 200) {
      dlog.warn(`weather: status ${res ? res.status : '?'}`);
      S.live.status = res && res.status === 401 ? 'badKey' : 'failed';
      if (S.live.status === 'badKey') S.live.data = null;
      renderWidget();
      applyWeather();
      if (S.live.status === 'failed') scheduleLive(LIVE_RETRY_MS);
      return;
    }
    const j = JSON.parse(res.body);
    const main = j.main || {};
    const w0 = (Array.isArray(j.weather) && j.weather[0]) || {};
    const data = {
      temp: main.temp, feels: main.feels_like, hi: main.temp_max, lo: main.temp_min, hum: main.humidity,
      desc: typeof w0.description === 'string' ? w0.description.slice(0, 40) : '',
      kind: kindOf(Number(w0.id) || 800),
      city: typeof j.name === 'string' ? j.name.slice(0, 40) : '',
      aqi: 0,
    };
    const c = j.coord || {};
    if (Number.isFinite(c.lat) && Number.isFinite(c.lon)) {
      try {
        const air = await invoke('live_fetch', { url: `${WEATHER_API}data/2.5/air_pollution?lat=${c.lat}&lon=${c.lon}&appid=${key}` });
        if (air && air.status === 200) {
          const a = JSON.parse(air.body);
          const v = a && Array.isArray(a.list) && a.list[0] && a.list[0].main ? Number(a.list[0].main.aqi) : 0;
          if (v >= 1 && v <= 5) data.aqi = Math.round(v);
        }
      } catch (_) { /* air quality is optional */ }
    }
    if (gen !== S.live.gen) return;
    S.live.data = data;
    S.live.status = 'ok';
    renderWidget();
    applyWeather();
    scheduleLive(LIVE_REFRESH_MS);
  } catch (e) {
    if (gen !== S.live.gen) return;
    dlog.warn(`weather: ${typeof e === 'string' && e.startsWith('live_fetch') ? e : 'request failed'}`);
    S.live.status = 'failed';
    renderWidget();
    scheduleLive(LIVE_RETRY_MS);
  }
}

function applyWeather() {
  const kind = currentWeather();
  if (kind !== S.weatherKind) {
    S.weatherKind = kind;
    syncScene();
    if (widget && S.settings.widgetStyle === 'planE') renderWidget();
  }
}

/* ---------------------------------------------------------------- settings */

let writing = Promise.resolve();

// Changes only what this page owns, on top of the file as it is now (the settings window may
// have written it since this page read it), and tells an open settings window to read it again.
function saveSettings(change) {
  if (!S.writable) { dlog.warn('settings not saved: the stored file could not be read'); return Promise.resolve(false); }
  writing = writing.then(async () => {
    const r = await changeSettingsFile(invoke, change, dlog);
    if (r.stage === 'notSettings') dlog.warn('settings not saved: the stored file is not a settings object');
    if (r.ok) emitTo('settings', SETTINGS_CHANGED_EVENT, null).catch(() => {});
    return r.ok;
  });
  return writing;
}

let fedDirty = false;
let fedTimer = 0;
function noteFed(id) {
  if (id === 'custom') return;
  S.fed.set(id, (S.fed.get(id) || 0) + 1);
  fedDirty = true;
  if (!fedTimer) fedTimer = setTimeout(flushFed, 30000);
}

function flushFed() {
  fedTimer = 0;
  if (!fedDirty) return;
  fedDirty = false;
  const counts = S.fish.filter((k) => k.id !== 'custom').map((k) => [k.id, S.fed.get(k.id) || 0]);
  saveSettings((cur) => {
    for (const [id, fed] of counts) cur.koi[id] = Object.assign({}, cur.koi[id], { fed: Math.max(fed, (cur.koi[id] || {}).fed || 0) });
  });
}

async function readSettings() {
  const r = await readSettingsFile(invoke);
  S.writable = r.ok;
  if (!r.unreadable) {
    if (!r.ok) dlog.warn('settings file is not a settings object; using the defaults');
    return r.settings;
  }
  // A file that exists but cannot be read is not "no settings": keep it, and draw with the defaults.
  dlog.error(`settings read failed: ${r.error}`);
  if (S.started) return S.settings;
  toast('toast.settingsBroken');
  return r.settings;
}

function applySettings(next) {
  const prev = S.settings;
  S.settings = next;
  S.lang = applyI18n(next.lang);
  brandSubEl.textContent = t(S.lang, 'main.brandSub');
  S.night = isNightNow(next.dayMode);
  S.season = seasonNow(next.season);
  syncNames();
  if (next.bgTheme === 'slate') requestSlate();
  if (next.customFish) requestTexture(next.customFish.texture);
  if (next.weatherMode === 'random' && !S.randomKind) pickRandomWeather();
  S.weatherKind = currentWeather();
  syncScene();
  renderDayNight();
  if (next.sound !== 'off') ensureAudio();
  applyVolume();
  const liveChanged = next.weatherMode !== prev.weatherMode || next.owmKey !== prev.owmKey || next.city !== prev.city || next.lang !== prev.lang;
  if (next.weatherMode === 'live' && (liveChanged || !S.started)) fetchLive();
  else if (next.weatherMode !== 'live') { S.live.gen++; clearTimeout(S.live.timer); S.live.data = null; S.live.status = 'off'; }
  renderWidget();
  if (S.tipFish) tipEl.textContent = S.tipFish.name;
}

async function reloadSettings() {
  applySettings(await readSettings());
}

/* ---------------------------------------------------------------- host input */

function toPage(sx, sy) {
  const dpr = window.devicePixelRatio || 1;
  return [(sx + WINDOW_OFFSET) / dpr, (sy + WINDOW_OFFSET) / dpr];
}

function onInput(payload) {
  if (!Array.isArray(payload) || payload.length < 3) return;
  const [kind, sx, sy] = payload;
  if (typeof sx !== 'number' || typeof sy !== 'number') return;
  const [x, y] = toPage(sx, sy);
  const p = S.pointer;
  p.x = x;
  p.y = y;
  p.seen = true;
  toScene({ kind: 'pointer', x, y, moved: kind === 'move' });
  if (kind === 'move') {
    updateTip();
  } else if (kind === 'down') {
    S.down = { x, y, fish: fishAt(x, y) };
  } else if (kind === 'up') {
    const d = S.down;
    S.down = null;
    if (!d) return;
    // The widget lies above the water, so it takes the click before any fish under it.
    if (widgetHit(x, y) && widgetHit(d.x, d.y)) openKeyWindow();
    else if (d.fish && sameFish(fishAt(x, y), d.fish)) openNaming(d.fish);
    else { toScene({ kind: 'feed', x, y }); plop(); }
  } else if (kind === 'up-icon') {
    // The click selected desktop icons: it was not meant for the water.
    S.down = null;
  }
}

function onScroll(payload) {
  if (!Array.isArray(payload) || payload.length < 3) return;
  const [delta, sx, sy] = payload;
  if (typeof delta !== 'number' || typeof sx !== 'number' || typeof sy !== 'number') return;
  const [x, y] = toPage(sx, sy);
  toScene({ kind: 'scroll', x, y, delta });
}

function setOccluded(v) {
  const was = S.occluded;
  S.occluded = !!v;
  if (S.occluded) {
    if (S.raf) { cancelAnimationFrame(S.raf); S.raf = 0; }
  } else if (was) {
    toScene({ kind: 'restart' });
    schedule();
    // The pond is in sight again, maybe after the settings window: take up any change made there.
    reloadSettings();
  }
}

function setMuted(v) {
  S.muted = !!v;
  applyVolume();
}

/* ---------------------------------------------------------------- naming and key windows */

function windowFailed(err) {
  const text = String(err);
  if (/in use|exists/i.test(text)) toast('toast.nameOpen');
  else toast('toast.windowFailed', { err: text.slice(0, 80) });
}

function openNaming(k) {
  const url = `naming.html?lang=${encodeURIComponent(S.lang)}&cur=${encodeURIComponent(k.name)}&min=2&max=8`;
  createWindow('naming', { url, title: t(S.lang, 'nameModal.title'), width: 380, height: 236, center: true, resizable: false, maximizable: false, focus: true })
    .then(() => { S.namingId = k.id; })
    .catch(windowFailed);
}

function onNamingResult(payload) {
  const id = S.namingId;
  S.namingId = null;
  if (!payload || payload.text === null || payload.text === undefined) return;
  const name = cleanName(payload.text);
  const k = S.fish.find((f) => f.id === id);
  if (!name || !k) return;
  k.name = name;
  S.names.set(k.id, name);
  if (sameFish(S.tipFish, k)) tipEl.textContent = name;
  toast('toast.renamed', { name });
  saveSettings((cur) => {
    if (k.id === 'custom') { if (cur.customFish) cur.customFish.name = name; } else cur.koi[k.id] = Object.assign({}, cur.koi[k.id], { name });
  });
}

function openKeyWindow() {
  const url = `owmkey.html?lang=${encodeURIComponent(S.lang)}&cur=${encodeURIComponent(S.settings.owmKey)}`;
  createWindow('owmkey', { url, title: t(S.lang, 'settings.owm.label'), width: 440, height: 236, center: true, resizable: false, maximizable: false, focus: true })
    .catch(windowFailed);
}

function onKeyResult(payload) {
  if (!payload || typeof payload.text !== 'string') return;
  const key = cleanText(payload.text, KEY_MAX);
  S.settings = Object.assign({}, S.settings, { owmKey: key });
  toast(key ? 'toast.keySaved' : 'toast.keyCleared');
  saveSettings((cur) => { cur.owmKey = key; });
  fetchLive();
}

/* ---------------------------------------------------------------- start */

// A read-only view of the scene for diagnostics and tests. What the scene holds is asked of its worker
// (a promise, answered after every message sent before the question); the rest is this page's.
Object.defineProperty(window, '__pond', {
  value: Object.freeze({
    frames: () => askScene('frames'),
    frameTimes: () => askScene('frameTimes'),
    get occluded() { return S.occluded; },
    get night() { return S.night; },
    get weather() { return S.weatherKind; },
    get gain() { return targetGain(); },
    get size() { return { width: S.W, height: S.H, dpr: S.dpr }; },
    get webgl() { return !!GL.worker; },
    get water() { return waterState(); },
    pointer: () => askScene('pointer'),
    pellets: () => askScene('pellets'),
    pads: () => askScene('pads'),
    fish: () => askScene('fish').then((all) => all.map((k) => Object.assign({ name: fishName(k.id) }, k))),
  }),
});

async function start() {
  document.body.insertBefore(dnChip, $('nameModal'));
  [S.W, S.H, S.dpr] = measure();
  try {
    const hw = await invoke('gpu_info', {});
    if (hw && (hw.mode === 'low' || hw.mode === 'high')) PERF.mode = hw.mode;
  } catch (_) { /* no report: decide by the frames */ }
  if (PERF.mode === 'low') PERF.cap = LOW_FISH_CAP;
  [S.W, S.H, S.dpr] = measure();
  startSceneWorker().catch((e) => dlog.error(`pond scene did not start: ${e}`));
  if (PERF.mode !== 'low') initGL();
  const first = await readSettings();
  applySettings(first);
  // The host starts the tray in its own language; give it the stored one before anything else.
  invoke('set_menu_lang', { lang: S.lang }).catch((e) => dlog.warn(`set_menu_lang failed: ${e}`));
  layout();
  S.started = true;
  window.addEventListener('resize', layout);
  requestArt();
  listen('wallpaper-input', onInput);
  listen('wallpaper-scroll', onScroll);
  listen('wallpaper-occluded', setOccluded);
  listen('wallpaper-audio-mute', setMuted);
  listen('naming-result', onNamingResult);
  listen('owmkey-result', onKeyResult);
  listen(SETTINGS_CHANGED_EVENT, reloadSettings);
  // The coverage events only report changes; ask for the state at load.
  invoke('is_occluded', {}).then((v) => { if (v === true) setOccluded(true); }).catch(() => {});
  invoke('is_audio_muted', {}).then((v) => { if (v === true) setMuted(true); }).catch(() => {});
  setInterval(() => {
    const night = isNightNow(S.settings.dayMode);
    if (night !== S.night) { S.night = night; renderDayNight(); syncScene(); }
    const season = seasonNow(S.settings.season);
    if (season !== S.season) { S.season = season; syncScene(); }
  }, 60000);
  setInterval(() => {
    if (S.settings.weatherMode === 'random') { pickRandomWeather(); applyWeather(); }
  }, RANDOM_WEATHER_MS);
  schedule();
}

sceneStarted = start();
