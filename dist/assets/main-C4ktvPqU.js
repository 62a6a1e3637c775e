// The pond behind the desktop icons: koi, lotus, water light, weather and day/night, driven by the
// host's forwarded mouse and coverage events.
import { invoke } from './core-CYtF6UP-.js';
import { listen, emitTo } from './event-DrJ9mqYy.js';
import { createWindow } from './window-D4mQiB-l.js';
import * as dlog from './dlog-CukQ8WuG.js';
import {
  LOW_FISH_CAP, t, applyI18n, normalizeSettings, readSettingsFile, changeSettingsFile, cleanName, cleanText, showToast, el,
  isNightNow, seasonNow, createKoi, stepKoi, drawKoi, hitKoi, defaultKoiName, seeded, pondKoiSeed,
  SETTINGS_CHANGED_EVENT, KEY_MAX, FISH_MAX, WEATHER_API, currentWeatherUrl,
} from './fish-p5Xuy_30.js';

dlog.initDiag('main');

const $ = (id) => document.getElementById(id);
const pondCanvas = $('pond');
const waterCanvas = $('waterGL');
const tipEl = $('koiTip');
const toastEl = $('toast');
const brandSubEl = $('brandSub');
const ctx = pondCanvas.getContext('2d', { alpha: false });

const TAU = Math.PI * 2;
const WINDOW_OFFSET = 8;           // the pond window starts this many physical pixels beyond the screen
const MOVE_CALM_S = 0.9;           // a pointer still for this long no longer scares the fish
const REST_MAX_S = 30;
const LIVE_REFRESH_MS = 15 * 60 * 1000;
const LIVE_RETRY_MS = 5 * 60 * 1000;
const RANDOM_WEATHER_MS = 20 * 60 * 1000;
const SLOW_FRAME_S = 0.04;         // frames slower than this, for SLOW_SPAN_S on end, cost a water-light step
const SLOW_SPAN_S = 5;

// The user's performance choice ("gpu_info" mode from the flag files): "low" draws at most
// LOW_FISH_CAP fish (the settings page says so beside the count), without the water light and at one
// pixel per page pixel; "high" never limits; otherwise slow frames step the water light down. The
// fish count itself is the user's and is never lowered for speed.
const PERF = { mode: '', cap: FISH_MAX, slow: 0 };

const S = {
  settings: normalizeSettings(null),
  writable: true,                  // false when the stored file could not be read: never write over it
  lang: 'zh-CN',
  W: 1, H: 1, dpr: 1,
  t: 0, frames: 0, last: 0, raf: 0,
  occluded: false, muted: false,
  night: false, nightMix: 0,
  season: 'summer',
  fish: [], pellets: [], ripples: [], splashes: [], petals: [], flakes: [], fireflies: [], pads: [],
  scare: [], egret: null, egretWait: 40,
  pointer: { x: -1e4, y: -1e4, moving: false, resting: false, lastMove: -1e9, seen: false },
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
const clamp = (v, lo, hi) => Math.max(lo, Math.min(hi, v));
const toast = (key, fields) => showToast(toastEl, t(S.lang, key, fields));

function offscreen(w, h) {
  const c = document.createElement('canvas');
  c.width = Math.max(1, Math.round(w));
  c.height = Math.max(1, Math.round(h));
  return c;
}

function loadImage(src) {
  return new Promise((resolve) => {
    const img = new Image();
    img.decoding = 'async';
    img.onload = () => resolve(img.naturalWidth ? img : null);
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

/* ---------------------------------------------------------------- artwork */

const ART = { slate: null, leaves: [], flowers: [], seedpod: null, requested: false };

// The pictures arrive after the first frame; until then (or without them) the scene draws its own.
function requestArt() {
  if (ART.requested) return;
  ART.requested = true;
  Promise.all([
    loadImage('/lotus-leaf.webp'), loadImage('/lotus-leaf-var1.webp'), loadImage('/lotus-leaf-var2.webp'),
    loadImage('/lotus-flower.webp'), loadImage('/lotus-flower-var2.webp'), loadImage('/lotus-seedpod.webp'),
  ]).then(([l0, l1, l2, f0, f1, sp]) => {
    ART.leaves = [l0, l1, l2].filter(Boolean);
    ART.flowers = [f0, f1].filter(Boolean);
    ART.seedpod = sp;
    if (ART.leaves.length || ART.flowers.length || sp) { buildPads(); dlog.info('lotus pictures loaded'); }
  });
}

function requestSlate() {
  if (ART.slate !== null) return;
  ART.slate = false;
  loadImage('/pondbg_slate.webp').then((img) => {
    ART.slate = img || false;
    if (img && S.settings.bgTheme === 'slate') paintFloor();
  });
}

const THEMES = {
  shallow: { top: '#3f8f74', bottom: '#1d5a48', stone: ['#a7a27f', '#c3b98f', '#8d9b79'], stones: 70, size: [5, 16], sand: 'rgba(222,214,168,0.10)' },
  pebble: { top: '#4a6f5e', bottom: '#24443a', stone: ['#8c8576', '#a89f8c', '#6f6a5f', '#b7ab90', '#5f6f66'], stones: 520, size: [8, 24], sand: 'rgba(200,190,160,0.06)' },
  deep: { top: '#174440', bottom: '#051715', stone: ['#2d4a44', '#22403a', '#35544b'], stones: 40, size: [14, 40], sand: 'rgba(60,120,100,0.05)' },
  slate: { top: '#4c6a6f', bottom: '#253b40', stone: ['#5b7377', '#687f80', '#4b6266'], stones: 0, size: [0, 0], sand: 'rgba(180,200,200,0.04)' },
  cobble: { top: '#4d7067', bottom: '#22403b', stone: ['#7d8a86', '#98a39b', '#6a7773', '#8e8a7b', '#a5a08e'], stones: 150, size: [22, 58], sand: 'rgba(170,190,170,0.05)' },
  amber: { top: '#8a6a3a', bottom: '#3d2a14', stone: ['#a8834e', '#c49a5c', '#7d5d34', '#b0733a'], stones: 120, size: [8, 22], sand: 'rgba(255,200,120,0.07)' },
};

let floor = null;                  // the pond floor, painted once per size and theme
let nightLayer = null;             // the night tint with the moon's reflection, painted once per size
let fogSprite = null;
let cloudSprite = null;
let glowSprite = null;

// A stone half sunk in silt: matte, lit from the upper left, with a soft contact shadow.
function paintStone(g, x, y, r, color) {
  const ry = r * (0.6 + Math.random() * 0.32);
  g.save();
  g.translate(x, y);
  g.rotate(Math.random() * Math.PI);
  g.globalAlpha = 0.6 + Math.random() * 0.35;
  g.fillStyle = 'rgba(0,0,0,0.25)';
  g.beginPath();
  g.ellipse(r * 0.1, r * 0.14, r * 1.04, ry * 1.04, 0, 0, TAU);
  g.fill();
  g.fillStyle = color;
  g.beginPath();
  const n = 9;
  for (let i = 0; i <= n; i++) {
    const a = (i / n) * TAU;
    const k = 0.88 + Math.random() * 0.12;
    const px = Math.cos(a) * r * k;
    const py = Math.sin(a) * ry * k;
    if (i === 0) g.moveTo(px, py); else g.lineTo(px, py);
  }
  g.closePath();
  g.fill();
  const shade = g.createLinearGradient(-r, -ry, r * 0.7, ry);
  shade.addColorStop(0, 'rgba(255,255,255,0.10)');
  shade.addColorStop(1, 'rgba(0,0,0,0.38)');
  g.fillStyle = shade;
  g.fill();
  g.fillStyle = 'rgba(255,255,255,0.07)';
  g.beginPath();
  g.ellipse(-r * 0.25, -ry * 0.3, r * 0.45, ry * 0.3, 0, 0, TAU);
  g.fill();
  g.restore();
}

function paintFloor() {
  const W = S.W;
  const H = S.H;
  const dpr = S.dpr;
  const theme = THEMES[S.settings.bgTheme] || THEMES.shallow;
  const c = floor && floor.width === Math.round(W * dpr) && floor.height === Math.round(H * dpr) ? floor : offscreen(W * dpr, H * dpr);
  const g = c.getContext('2d');
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  const base = g.createLinearGradient(0, 0, W * 0.3, H);
  base.addColorStop(0, theme.top);
  base.addColorStop(1, theme.bottom);
  g.fillStyle = base;
  g.fillRect(0, 0, W, H);

  if (S.settings.bgTheme === 'slate') {
    if (ART.slate) {
      const img = ART.slate;
      const sc = Math.max(W / img.naturalWidth, H / img.naturalHeight);
      const iw = img.naturalWidth * sc;
      const ih = img.naturalHeight * sc;
      g.drawImage(img, (W - iw) / 2, (H - ih) / 2, iw, ih);
    } else {
      requestSlate();
      // Flat slabs with dark joints until the picture arrives.
      const cell = Math.max(90, Math.min(W, H) / 5);
      for (let y = -cell; y < H + cell; y += cell * 0.7) {
        const shift = (Math.round(y / cell) % 2) * cell * 0.5;
        for (let x = -cell; x < W + cell; x += cell) {
          g.fillStyle = theme.stone[Math.floor(Math.random() * theme.stone.length)];
          g.globalAlpha = 0.55;
          g.fillRect(x + shift + 3, y + 3, cell - 6, cell * 0.7 - 6);
        }
      }
      g.globalAlpha = 1;
    }
  }
  // Soft patches of sand and silt.
  for (let i = 0; i < 14; i++) {
    const x = Math.random() * W;
    const y = Math.random() * H;
    const r = rnd(0.08, 0.22) * Math.max(W, H);
    const sg = g.createRadialGradient(x, y, 0, x, y, r);
    sg.addColorStop(0, theme.sand);
    sg.addColorStop(1, 'rgba(0,0,0,0)');
    g.fillStyle = sg;
    g.fillRect(x - r, y - r, 2 * r, 2 * r);
  }
  const area = (W * H) / (1280 * 720);
  const count = Math.round(theme.stones * area);
  for (let i = 0; i < count; i++) {
    const r = rnd(theme.size[0], theme.size[1]);
    paintStone(g, Math.random() * W, Math.random() * H, r, theme.stone[Math.floor(Math.random() * theme.stone.length)]);
  }
  if (S.settings.bgTheme === 'amber') {
    // Sunken leaves for the autumn floor.
    for (let i = 0; i < 40 * area; i++) drawLeaf(g, Math.random() * W, Math.random() * H, rnd(8, 16), Math.random() * TAU, 'rgba(120,60,20,0.45)');
  }
  // Depth: the water darkens towards the edges.
  const v = g.createRadialGradient(W / 2, H * 0.45, Math.min(W, H) * 0.25, W / 2, H / 2, Math.max(W, H) * 0.75);
  v.addColorStop(0, 'rgba(0,20,16,0)');
  v.addColorStop(1, 'rgba(0,12,10,0.55)');
  g.fillStyle = v;
  g.fillRect(0, 0, W, H);
  g.fillStyle = 'rgba(20,90,80,0.10)';
  g.fillRect(0, 0, W, H);
  floor = c;
}

function paintNight() {
  const W = S.W;
  const H = S.H;
  const c = offscreen(W, H);
  const g = c.getContext('2d');
  g.fillStyle = 'rgba(4,10,28,0.58)';
  g.fillRect(0, 0, W, H);
  const mx = W * 0.78;
  const my = H * 0.24;
  const r = Math.min(W, H) * 0.32;
  const moon = g.createRadialGradient(mx, my, 0, mx, my, r);
  moon.addColorStop(0, 'rgba(235,230,190,0.30)');
  moon.addColorStop(0.15, 'rgba(210,215,190,0.14)');
  moon.addColorStop(1, 'rgba(0,0,0,0)');
  g.globalCompositeOperation = 'destination-out';
  g.fillStyle = moon;
  g.fillRect(mx - r, my - r, 2 * r, 2 * r);
  g.globalCompositeOperation = 'source-over';
  g.fillStyle = moon;
  g.fillRect(mx - r, my - r, 2 * r, 2 * r);
  nightLayer = c;
}

function paintSprites() {
  const s = 256;
  fogSprite = offscreen(s, s);
  let g = fogSprite.getContext('2d');
  let rg = g.createRadialGradient(s / 2, s / 2, 0, s / 2, s / 2, s / 2);
  rg.addColorStop(0, 'rgba(235,242,240,0.55)');
  rg.addColorStop(1, 'rgba(235,242,240,0)');
  g.fillStyle = rg;
  g.fillRect(0, 0, s, s);
  cloudSprite = offscreen(s, s);
  g = cloudSprite.getContext('2d');
  rg = g.createRadialGradient(s / 2, s / 2, 0, s / 2, s / 2, s / 2);
  rg.addColorStop(0, 'rgba(0,10,18,0.30)');
  rg.addColorStop(1, 'rgba(0,10,18,0)');
  g.fillStyle = rg;
  g.fillRect(0, 0, s, s);
  glowSprite = offscreen(64, 64);
  g = glowSprite.getContext('2d');
  rg = g.createRadialGradient(32, 32, 0, 32, 32, 32);
  rg.addColorStop(0, 'rgba(240,255,160,1)');
  rg.addColorStop(0.25, 'rgba(210,240,120,0.55)');
  rg.addColorStop(1, 'rgba(210,240,120,0)');
  g.fillStyle = rg;
  g.fillRect(0, 0, 64, 64);
}

function drawLeaf(g, x, y, r, rot, color) {
  g.save();
  g.translate(x, y);
  g.rotate(rot);
  g.beginPath();
  g.moveTo(-r, 0);
  g.quadraticCurveTo(0, -r * 0.55, r, 0);
  g.quadraticCurveTo(0, r * 0.55, -r, 0);
  g.fillStyle = color;
  g.fill();
  g.restore();
}

// A floating lotus pad drawn into its own small canvas: once per pad, never per frame.
function padSprite(r, kind, withered) {
  const pad = Math.ceil(r * 2.4);
  const c = offscreen(pad * S.dpr, pad * S.dpr);
  const g = c.getContext('2d');
  g.setTransform(S.dpr, 0, 0, S.dpr, 0, 0);
  g.translate(pad / 2, pad / 2);
  const imgs = kind === 'flower' ? ART.flowers : kind === 'seedpod' ? (ART.seedpod ? [ART.seedpod] : []) : ART.leaves;
  if (imgs.length) {
    const img = imgs[Math.floor(Math.random() * imgs.length)];
    const size = kind === 'leaf' ? r * 2.2 : r * 1.5;
    g.drawImage(img, -size / 2, -size / 2, size, size);
    if (withered && kind === 'leaf') {
      g.globalCompositeOperation = 'source-atop';
      g.fillStyle = 'rgba(120,90,40,0.45)';
      g.fillRect(-pad / 2, -pad / 2, pad, pad);
    }
    return { canvas: c, size: pad };
  }
  if (kind === 'leaf') {
    const grad = g.createRadialGradient(-r * 0.2, -r * 0.2, r * 0.1, 0, 0, r);
    grad.addColorStop(0, withered ? '#9b8c4c' : '#5fa65a');
    grad.addColorStop(0.7, withered ? '#7a6a36' : '#3f8443');
    grad.addColorStop(1, withered ? '#5a4a24' : '#2b6a35');
    g.fillStyle = grad;
    g.beginPath();
    g.moveTo(0, 0);
    g.arc(0, 0, r, 0.12, TAU - 0.12);
    g.closePath();
    g.fill();
    g.strokeStyle = withered ? 'rgba(60,40,10,0.35)' : 'rgba(20,60,25,0.35)';
    g.lineWidth = 1.4;
    g.stroke();
    g.strokeStyle = 'rgba(220,255,200,0.22)';
    g.lineWidth = 1;
    for (let i = 1; i < 12; i++) {
      const a = 0.12 + (i / 12) * (TAU - 0.24);
      g.beginPath();
      g.moveTo(0, 0);
      g.quadraticCurveTo(Math.cos(a - 0.1) * r * 0.5, Math.sin(a - 0.1) * r * 0.5, Math.cos(a) * r * 0.92, Math.sin(a) * r * 0.92);
      g.stroke();
    }
    g.fillStyle = 'rgba(255,255,255,0.08)';
    g.beginPath();
    g.ellipse(-r * 0.3, -r * 0.35, r * 0.45, r * 0.22, -0.6, 0, TAU);
    g.fill();
  } else if (kind === 'flower') {
    drawLotusFlower(g, r * 0.62);
  } else {
    g.fillStyle = '#8a7a3e';
    g.beginPath();
    g.arc(0, 0, r * 0.45, 0, TAU);
    g.fill();
    g.fillStyle = '#4d4220';
    for (let i = 0; i < 7; i++) {
      const a = (i / 7) * TAU;
      g.beginPath();
      g.arc(Math.cos(a) * r * 0.24, Math.sin(a) * r * 0.24, r * 0.06, 0, TAU);
      g.fill();
    }
  }
  return { canvas: c, size: pad };
}

function drawLotusFlower(g, r) {
  for (let layer = 0; layer < 3; layer++) {
    const n = 8 - layer * 2;
    const pr = r * (1 - layer * 0.26);
    for (let i = 0; i < n; i++) {
      const a = (i / n) * TAU + layer * 0.4;
      g.save();
      g.rotate(a);
      const pg = g.createLinearGradient(0, 0, pr, 0);
      pg.addColorStop(0, '#fff6f4');
      pg.addColorStop(0.6, '#f7c6d0');
      pg.addColorStop(1, '#e48aa3');
      g.fillStyle = pg;
      g.beginPath();
      g.moveTo(0, 0);
      g.quadraticCurveTo(pr * 0.5, -pr * 0.38, pr, 0);
      g.quadraticCurveTo(pr * 0.5, pr * 0.38, 0, 0);
      g.fill();
      g.restore();
    }
  }
  g.fillStyle = '#f2cf4a';
  g.beginPath();
  g.arc(0, 0, r * 0.18, 0, TAU);
  g.fill();
}

function buildPads() {
  const W = S.W;
  const H = S.H;
  const winter = S.season === 'winter';
  const count = clamp(Math.round((W * H) / 190000), 4, 11) - (winter ? 2 : 0);
  const rngPad = seeded(97);
  S.pads = [];
  for (let i = 0; i < count; i++) {
    // Pads gather in loose clusters near the edges, leaving open water in the middle.
    const side = i % 4;
    const u = rngPad();
    const x = side === 0 ? rnd(0.04, 0.22) * W : side === 1 ? rnd(0.78, 0.96) * W : u * W;
    const y = side === 2 ? rnd(0.05, 0.2) * H : side === 3 ? rnd(0.8, 0.95) * H : u * H;
    const r = rnd(34, 60) * clamp(Math.min(W, H) / 800, 0.7, 1.6);
    const pad = { x, y, r, rot: rnd(0, TAU), ph: rnd(0, TAU), sprite: padSprite(r, 'leaf', winter), flower: null };
    const flowerChance = S.season === 'summer' ? 0.6 : S.season === 'spring' ? 0.3 : S.season === 'autumn' ? 0.15 : 0;
    if (Math.random() < flowerChance) pad.flower = { sprite: padSprite(r * 0.8, 'flower'), dx: rnd(-0.3, 0.3) * r, dy: rnd(-0.3, 0.3) * r };
    else if (S.season !== 'summer' && Math.random() < 0.35) pad.flower = { sprite: padSprite(r * 0.7, 'seedpod'), dx: rnd(-0.4, 0.4) * r, dy: rnd(-0.4, 0.4) * r };
    pad.composed = composePad(pad);
    pad.turned = [];
    S.pads.push(pad);
  }
}

// The pad with its flower, turned once into one picture: a frame then draws one picture, swaying,
// instead of turning and filtering two.
function composePad(pad) {
  const size = Math.ceil(pad.r * 2.8);
  const c = offscreen(size * S.dpr, size * S.dpr);
  const g = c.getContext('2d');
  g.setTransform(S.dpr, 0, 0, S.dpr, 0, 0);
  g.translate(size / 2, size / 2);
  g.rotate(pad.rot);
  const sp = pad.sprite;
  g.drawImage(sp.canvas, -sp.size / 2, -sp.size / 2, sp.size, sp.size);
  if (pad.flower) {
    const fs = pad.flower.sprite;
    g.rotate(-pad.rot * 0.5);
    g.drawImage(fs.canvas, pad.flower.dx - fs.size / 2, pad.flower.dy - fs.size / 2, fs.size, fs.size);
  }
  return { canvas: c, size };
}

// A pad sways by up to SWAY_RAD, slowly (a swing takes about a minute). Turning a picture costs the
// software rasteriser several times a plain copy, so each pad keeps its picture turned to the two
// latest steps of SWAY_STEP (half a pixel at the rim) and a frame copies one at whole pixels.
const SWAY_RAD = 0.08;
const SWAY_STEP = 0.006;

function swayed(pad) {
  const step = Math.round((Math.sin(pad.ph * 0.6) * SWAY_RAD) / SWAY_STEP);
  const kept = pad.turned.find((p) => p.step === step);
  if (kept) return kept;
  const { canvas: src, size } = pad.composed;
  const reuse = pad.turned.length >= 2 ? pad.turned.shift() : null;
  const c = reuse ? reuse.canvas : offscreen(src.width, src.height);
  const g = c.getContext('2d');
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.clearRect(0, 0, c.width, c.height);
  g.translate(c.width / 2, c.height / 2);
  g.rotate(step * SWAY_STEP);
  g.drawImage(src, -src.width / 2, -src.height / 2);
  const got = { canvas: c, size, step, turn: step * SWAY_STEP };
  pad.turned.push(got);
  return got;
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

function drawGL() {
  if (!GL.worker || S.frames % WATER_STEPS[GL.step].every !== 0) return;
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

function fishName(k, i) {
  const stored = S.settings.koi[k.id];
  return stored && stored.name ? stored.name : defaultKoiName(i, S.lang);
}

// Fish "k7" keeps its variety, size and patches from one start to the next.
function makeFish(i) {
  const { rng: r, style } = pondKoiSeed(i);
  const k = createKoi({
    id: 'k' + i, rng: r, width: S.W, height: S.H, style,
    len: (66 + r() * 50) * clamp(Math.min(S.W, S.H) / 800, 0.75, 1.5),
  });
  k.rng = Math.random;
  k.x = rnd(0.1, 0.9) * S.W;
  k.y = rnd(0.12, 0.88) * S.H;
  k.index = i;
  k.name = fishName(k, i);
  const stored = S.settings.koi[k.id];
  k.fed = stored ? stored.fed : 0;
  return k;
}

function makeCustomFish(cf) {
  const style = { id: 'custom', body: cf.body, spot: cf.spot, accent: cf.spot, spots: 'patches' };
  const k = createKoi({ id: 'custom', width: S.W, height: S.H, style, spots: [], bodyW: cf.bodyW / 100, tailLen: cf.tailLen / 100, len: 96 });
  k.name = cf.name || defaultKoiName(7, S.lang);
  k.index = -1;
  k.customKey = cf.texture;
  if (cf.texture) loadImage(cf.texture).then((img) => { if (img) k.texture = img; });
  return k;
}

function syncFish() {
  const want = Math.min(S.settings.fishCount, PERF.cap);
  // The pond swims exactly "k0" … "k{want-1}", the fish the settings page lists: fewer fish drops the
  // highest numbers, more fish adds the missing ones.
  const plain = S.fish.filter((k) => k.id !== 'custom' && k.index < want);
  const have = new Set(plain.map((k) => k.index));
  for (let i = 0; i < want; i++) if (!have.has(i)) plain.push(makeFish(i));
  plain.forEach((k) => { k.name = fishName(k, k.index); });
  const cf = S.settings.customFish;
  let custom = S.fish.find((k) => k.id === 'custom') || null;
  if (!cf) custom = null;
  else if (!custom || custom.customKey !== cf.texture || custom.style.body !== cf.body) custom = makeCustomFish(cf);
  else custom.name = cf.name || custom.name;
  S.fish = custom ? plain.concat(custom) : plain;
  // Deeper fish first, so shallow ones swim over them.
  S.fish.sort((a, b) => b.depth - a.depth);
}

function fishAt(x, y) {
  for (let i = S.fish.length - 1; i >= 0; i--) if (hitKoi(S.fish[i], x, y)) return S.fish[i];
  return null;
}

/* ---------------------------------------------------------------- food, ripples, splashes */

function addRipple(x, y, r, a, v) {
  if (S.ripples.length >= 60) S.ripples.shift();
  S.ripples.push({ x, y, r, a, v });
}

function feed(x, y) {
  const n = 5 + Math.floor(Math.random() * 3);
  for (let i = 0; i < n; i++) {
    if (S.pellets.length >= 80) S.pellets.shift();
    S.pellets.push({ x: x + rnd(-16, 16), y: y + rnd(-16, 16), r: rnd(2.6, 4), life: 14, age: 0, bob: rnd(0, TAU), alive: true });
  }
  addRipple(x, y, 4, 0.8, 60);
  addRipple(x, y, 2, 0.5, 38);
  if (S.settings.waterFx) {
    for (let i = 0; i < 12; i++) {
      const a = rnd(0, TAU);
      const v = rnd(40, 120);
      S.splashes.push({ x, y, vx: Math.cos(a) * v, vy: Math.sin(a) * v, life: rnd(0.35, 0.7), age: 0, r: rnd(1.2, 2.6) });
    }
    if (S.splashes.length > 120) S.splashes.splice(0, S.splashes.length - 120);
  }
  plop();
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

function stepWeather(dt) {
  const kind = S.weatherKind;
  if (kind === 'rain') {
    const rate = 26 * dt * (S.W * S.H) / (1280 * 720);
    for (let n = Math.floor(rate + Math.random()); n > 0; n--) addRipple(Math.random() * S.W, Math.random() * S.H, 1, 0.55, rnd(16, 28));
  }
  if (kind === 'snow') {
    while (S.flakes.length < 90) S.flakes.push({ x: Math.random() * S.W, y: Math.random() * S.H, r: rnd(1.2, 3.2), vx: rnd(-8, 8), vy: rnd(12, 30), life: rnd(4, 12), ph: rnd(0, TAU) });
  } else if (S.flakes.length) S.flakes.length = 0;
  for (let i = S.flakes.length - 1; i >= 0; i--) {
    const f = S.flakes[i];
    f.ph += dt;
    f.x += (f.vx + Math.sin(f.ph) * 6) * dt;
    f.y += f.vy * dt;
    f.life -= dt;
    if (f.life <= 0 || f.y > S.H + 4) { S.flakes[i] = S.flakes[S.flakes.length - 1]; S.flakes.pop(); }
  }
}

const PETAL_COLORS = { spring: ['#f8c9d4', '#f3b3c4', '#fde3ea'], autumn: ['#d9772b', '#c2451f', '#e6a33a', '#b5582a'], summer: ['#e9f5c8'], winter: ['#e6eef0'] };

function stepPetals(dt) {
  const want = S.season === 'spring' || S.season === 'autumn' ? 18 : S.season === 'summer' ? 4 : 0;
  if (S.petals.length < want && Math.random() < dt * 0.8) {
    const cols = PETAL_COLORS[S.season];
    S.petals.push({ x: Math.random() * S.W, y: Math.random() * S.H, rot: rnd(0, TAU), vr: rnd(-0.2, 0.2), vx: rnd(-5, 5), vy: rnd(-3, 3),
      r: S.season === 'autumn' ? rnd(7, 12) : rnd(4, 7), color: cols[Math.floor(Math.random() * cols.length)], life: rnd(40, 90), age: 0 });
  }
  for (let i = S.petals.length - 1; i >= 0; i--) {
    const p = S.petals[i];
    p.age += dt;
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.rot += p.vr * dt;
    if (p.age > p.life || S.petals.length > want) { S.petals[i] = S.petals[S.petals.length - 1]; S.petals.pop(); }
  }
}

function stepFireflies(dt) {
  const want = S.nightMix > 0.5 && S.weatherKind !== 'rain' && S.weatherKind !== 'snow' ? 14 : 0;
  if (S.fireflies.length < want && Math.random() < dt * 0.9) {
    S.fireflies.push({ x: Math.random() * S.W, y: Math.random() * S.H, ph: rnd(0, TAU), life: rnd(8, 16), s: rnd(0.6, 1.2) });
  }
  for (let i = S.fireflies.length - 1; i >= 0; i--) {
    const f = S.fireflies[i];
    f.life -= dt;
    f.ph += dt * 1.1;
    f.x += 14 * Math.sin(f.ph) * dt;
    f.y += 10 * Math.cos(f.ph * 0.7) * dt;
    if (f.life <= 0 || (want === 0 && Math.random() < dt)) { S.fireflies[i] = S.fireflies[S.fireflies.length - 1]; S.fireflies.pop(); }
  }
}

function stepEgret(dt) {
  S.scare.length = 0;
  if (!S.settings.egret || S.nightMix > 0.5 || S.weatherKind === 'rain' || S.weatherKind === 'snow') { S.egret = null; return; }
  if (!S.egret) {
    S.egretWait -= dt;
    if (S.egretWait > 0) return;
    S.egretWait = rnd(60, 150);
    const fromLeft = Math.random() < 0.5;
    const y0 = rnd(0.15, 0.85) * S.H;
    S.egret = { x: fromLeft ? -120 : S.W + 120, y: y0, vx: (fromLeft ? 1 : -1) * rnd(160, 220), vy: rnd(-30, 30), ph: 0 };
  }
  const e = S.egret;
  e.x += e.vx * dt;
  e.y += e.vy * dt;
  e.ph += dt * 7;
  // The bird's shadow falls below and beside it; the fish flee the shadow, not the bird.
  S.scare.push({ x: e.x + 60, y: e.y + 90, r: 170 });
  if (e.x < -200 || e.x > S.W + 200) S.egret = null;
}

/* ---------------------------------------------------------------- frame */

function update(dt) {
  S.t += dt;
  const p = S.pointer;
  const idle = S.t - p.lastMove;
  p.moving = p.seen && idle < MOVE_CALM_S;
  p.resting = p.seen && idle >= MOVE_CALM_S && idle < REST_MAX_S;

  const targetNight = S.night ? 1 : 0;
  S.nightMix += (targetNight - S.nightMix) * Math.min(1, 0.6 * dt);
  if (Math.abs(targetNight - S.nightMix) < 0.002) S.nightMix = targetNight;

  stepEgret(dt);
  const world = { width: S.W, height: S.H, t: S.t, pointer: p, pellets: S.pellets, fish: S.fish, scare: S.scare };
  for (const k of S.fish) {
    const ate = stepKoi(k, world, dt);
    if (ate) {
      addRipple(ate.x, ate.y, 2, 0.6, 30);
      nibble();
      noteFed(k);
    }
  }
  for (let i = S.pellets.length - 1; i >= 0; i--) {
    const f = S.pellets[i];
    f.age += dt;
    f.bob += dt * 1.4;
    f.x += Math.sin(f.bob * 0.7) * 2 * dt;
    if (!f.alive || f.age >= f.life) { S.pellets.splice(i, 1); }
  }
  for (let i = S.ripples.length - 1; i >= 0; i--) {
    const r = S.ripples[i];
    r.r += r.v * dt;
    r.a -= 0.75 * dt;
    if (r.a <= 0 || r.r > 140) { S.ripples[i] = S.ripples[S.ripples.length - 1]; S.ripples.pop(); }
  }
  for (let i = S.splashes.length - 1; i >= 0; i--) {
    const s = S.splashes[i];
    s.age += dt;
    s.x += s.vx * dt;
    s.y += s.vy * dt;
    s.vx *= 1 - 2.5 * dt;
    s.vy *= 1 - 2.5 * dt;
    if (s.age >= s.life) { S.splashes[i] = S.splashes[S.splashes.length - 1]; S.splashes.pop(); }
  }
  for (const pad of S.pads) {
    pad.ph += dt * 0.15;
  }
  stepWeather(dt);
  stepPetals(dt);
  stepFireflies(dt);
  musicStep();
}

function drawPads(shadowPass) {
  for (const pad of S.pads) {
    const x = pad.x + Math.sin(pad.ph) * 6;
    const y = pad.y + Math.cos(pad.ph * 0.8) * 4;
    if (shadowPass) {
      ctx.fillStyle = 'rgba(0,10,8,0.22)';
      ctx.beginPath();
      ctx.ellipse(x + pad.r * 0.25, y + pad.r * 0.35, pad.r * 0.98, pad.r * 0.94, 0, 0, TAU);
      ctx.fill();
      continue;
    }
    const { canvas, size, turn } = swayed(pad);
    pad.drawnTurn = turn;
    const px = (v) => Math.round(v * S.dpr) / S.dpr;
    ctx.drawImage(canvas, px(x - size / 2), px(y - size / 2), size, size);
  }
}

function drawEgret(e) {
  const flap = Math.sin(e.ph);
  const dir = e.vx > 0 ? 0 : Math.PI;
  // Shadow first, on the floor below.
  for (const [ox, oy, color, sc] of [[60, 90, 'rgba(0,10,8,0.28)', 1], [0, 0, '#f7f7f2', 1]]) {
    ctx.save();
    ctx.translate(e.x + ox, e.y + oy);
    ctx.rotate(dir);
    ctx.scale(sc, sc);
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.ellipse(0, 0, 26, 7, 0, 0, TAU);
    ctx.fill();
    ctx.beginPath();
    ctx.moveTo(-6, 0);
    ctx.quadraticCurveTo(-14, -40 * flap - 10, -30, -62 * flap - 6);
    ctx.quadraticCurveTo(4, -30 * flap, 12, 0);
    ctx.moveTo(-6, 0);
    ctx.quadraticCurveTo(-14, 40 * flap + 10, -30, 62 * flap + 6);
    ctx.quadraticCurveTo(4, 30 * flap, 12, 0);
    ctx.fill();
    ctx.beginPath();
    ctx.moveTo(24, -2);
    ctx.lineTo(44, 0);
    ctx.lineTo(24, 2);
    ctx.fill();
    if (color !== '#f7f7f2') { ctx.restore(); continue; }
    ctx.fillStyle = '#e2b33a';
    ctx.beginPath();
    ctx.moveTo(44, -1.2);
    ctx.lineTo(54, 0);
    ctx.lineTo(44, 1.2);
    ctx.fill();
    ctx.restore();
  }
}

function render() {
  const W = S.W;
  const H = S.H;
  ctx.setTransform(S.dpr, 0, 0, S.dpr, 0, 0);
  if (floor) ctx.drawImage(floor, 0, 0, W, H);
  else { ctx.fillStyle = '#0f3529'; ctx.fillRect(0, 0, W, H); }

  drawPads(true);
  for (const k of S.fish) drawKoi(ctx, k);

  // Food floats on the surface.
  ctx.fillStyle = '#8a5a2b';
  for (const f of S.pellets) {
    const a = Math.min(1, (f.life - f.age) / 2);
    ctx.globalAlpha = a;
    ctx.beginPath();
    ctx.arc(f.x, f.y + Math.sin(f.bob) * 0.8, f.r, 0, TAU);
    ctx.fill();
  }
  ctx.fillStyle = '#c99a5b';
  for (const f of S.pellets) {
    ctx.globalAlpha = Math.min(1, (f.life - f.age) / 2);
    ctx.beginPath();
    ctx.arc(f.x - f.r * 0.3, f.y - f.r * 0.3 + Math.sin(f.bob) * 0.8, f.r * 0.4, 0, TAU);
    ctx.fill();
  }
  ctx.globalAlpha = 1;

  drawPads(false);
  for (const p of S.petals) {
    ctx.globalAlpha = Math.min(1, p.age / 2, (p.life - p.age) / 3);
    if (S.season === 'autumn') drawLeaf(ctx, p.x, p.y, p.r, p.rot, p.color);
    else { ctx.fillStyle = p.color; ctx.beginPath(); ctx.ellipse(p.x, p.y, p.r, p.r * 0.6, p.rot, 0, TAU); ctx.fill(); }
  }
  ctx.globalAlpha = 1;

  ctx.lineWidth = 1.3;
  ctx.strokeStyle = 'rgb(235,250,245)';
  for (const r of S.ripples) {
    ctx.globalAlpha = Math.max(0, r.a) * 0.55;
    ctx.beginPath();
    ctx.arc(r.x, r.y, r.r, 0, TAU);
    ctx.stroke();
    if (r.r > 10) {
      ctx.globalAlpha = Math.max(0, r.a) * 0.25;
      ctx.beginPath();
      ctx.arc(r.x, r.y, r.r * 0.72, 0, TAU);
      ctx.stroke();
    }
  }
  ctx.fillStyle = 'rgb(235,250,245)';
  for (const s of S.splashes) {
    ctx.globalAlpha = 1 - s.age / s.life;
    ctx.beginPath();
    ctx.arc(s.x, s.y, s.r, 0, TAU);
    ctx.fill();
  }
  ctx.globalAlpha = 1;

  const kind = S.weatherKind;
  if (kind === 'cloudy' || kind === 'overcast' || kind === 'rain') {
    const n = kind === 'cloudy' ? 3 : 5;
    const size = Math.max(W, H) * 0.7;
    for (let i = 0; i < n; i++) {
      const x = ((S.t * 12 + i * W * 0.45) % (W + size)) - size / 2;
      const y = H * (0.2 + 0.6 * ((i * 0.37) % 1));
      ctx.drawImage(cloudSprite, x - size / 2, y - size / 2, size, size);
    }
    if (kind !== 'cloudy') { ctx.fillStyle = kind === 'rain' ? 'rgba(10,20,30,0.22)' : 'rgba(20,30,40,0.16)'; ctx.fillRect(0, 0, W, H); }
  }
  if (kind === 'fog') {
    ctx.fillStyle = 'rgba(215,228,228,0.16)';
    ctx.fillRect(0, 0, W, H);
    const size = Math.max(W, H) * 0.6;
    for (let i = 0; i < 4; i++) {
      const x = ((S.t * 8 + i * W * 0.33) % (W + size)) - size / 2;
      ctx.drawImage(fogSprite, x - size / 2, H * (0.15 + i * 0.22) - size / 2, size, size);
    }
  }
  if (S.flakes.length) {
    ctx.fillStyle = 'rgba(250,252,255,0.9)';
    for (const f of S.flakes) {
      ctx.globalAlpha = Math.min(1, f.life);
      ctx.beginPath();
      ctx.arc(f.x, f.y, f.r, 0, TAU);
      ctx.fill();
    }
    ctx.globalAlpha = 1;
  }
  if (S.egret) drawEgret(S.egret);

  if (S.nightMix > 0.001 && nightLayer) {
    ctx.globalAlpha = S.nightMix;
    ctx.drawImage(nightLayer, 0, 0, W, H);
    ctx.globalAlpha = 1;
  }
  if (S.fireflies.length) {
    ctx.globalCompositeOperation = 'lighter';
    for (const f of S.fireflies) {
      const gl = 0.5 + 0.5 * Math.sin(f.ph * 2.4);
      const r = (5 + 7 * gl) * f.s;
      ctx.globalAlpha = Math.min(1, f.life) * (0.4 + 0.6 * gl);
      ctx.drawImage(glowSprite, f.x - r, f.y - r, 2 * r, 2 * r);
    }
    ctx.globalCompositeOperation = 'source-over';
    ctx.globalAlpha = 1;
  }
  drawGL();
}

function schedule() {
  if (!S.raf && !S.occluded) S.raf = requestAnimationFrame(frame);
}

function frame(now) {
  S.raf = 0;
  if (S.occluded) return;
  const real = S.last ? (now - S.last) / 1000 : 1 / 60;
  const dt = clamp(real, 0, 0.05);
  S.last = now;
  watchSpeed(real);
  update(dt);
  render();
  S.frames += 1;
  if (S.frames === 1) requestAnimationFrame(reportFirstFrame);
  updateTip();
  schedule();
}

function watchSpeed(real) {
  if (PERF.mode === 'high' || !GL.worker) return;
  PERF.slow = real > SLOW_FRAME_S ? PERF.slow + Math.min(real, 0.5) : Math.max(0, PERF.slow - real);
  if (PERF.slow < SLOW_SPAN_S) return;
  PERF.slow = 0;
  stepWaterDown();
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

// Sizes the canvases and repaints what depends on the size; fish keep their place in proportion.
function layout() {
  const [W, H, dpr] = measure();
  if (S.started && W === S.W && H === S.H && dpr === S.dpr) return;
  if (S.W > 0 && S.H > 0) {
    const sx = W / S.W;
    const sy = H / S.H;
    for (const k of S.fish) { k.x *= sx; k.y *= sy; k.tx *= sx; k.ty *= sy; }
  }
  S.W = W; S.H = H; S.dpr = dpr;
  pondCanvas.width = Math.round(W * dpr);
  pondCanvas.height = Math.round(H * dpr);
  if (GL.worker) sizeGL();
  paintFloor();
  paintNight();
  buildPads();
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
  if (k !== S.tipFish || tipEl.textContent !== k.name) {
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
function noteFed(k) {
  if (k.id === 'custom') return;
  fedDirty = true;
  if (!fedTimer) fedTimer = setTimeout(flushFed, 30000);
}

function flushFed() {
  fedTimer = 0;
  if (!fedDirty) return;
  fedDirty = false;
  const counts = S.fish.filter((k) => k.id !== 'custom').map((k) => [k.id, k.fed]);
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
  if (!S.started) S.nightMix = S.night ? 1 : 0;
  const season = seasonNow(next.season);
  const themeChanged = prev.bgTheme !== next.bgTheme;
  if (season !== S.season) { S.season = season; if (S.started) buildPads(); }
  if (themeChanged && S.started) paintFloor();
  syncFish();
  if (next.weatherMode === 'random' && !S.randomKind) pickRandomWeather();
  applyWeather();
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
  if (kind === 'move') {
    p.lastMove = S.t;
    updateTip();
  } else if (kind === 'down') {
    S.down = { x, y, fish: fishAt(x, y) };
  } else if (kind === 'up') {
    const d = S.down;
    S.down = null;
    if (!d) return;
    // The widget lies above the water, so it takes the click before any fish under it.
    if (widgetHit(x, y) && widgetHit(d.x, d.y)) openKeyWindow();
    else if (d.fish && fishAt(x, y) === d.fish) openNaming(d.fish);
    else feed(x, y);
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
  addRipple(x, y, 3, 0.6, 50);
  for (const k of S.fish) {
    if (Math.hypot(k.x - x, k.y - y) < 160) k.turnRate += Math.sign(delta) * 1.5;
  }
}

function setOccluded(v) {
  const was = S.occluded;
  S.occluded = !!v;
  if (S.occluded) {
    if (S.raf) { cancelAnimationFrame(S.raf); S.raf = 0; }
  } else if (was) {
    S.last = 0;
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
  if (S.tipFish === k) tipEl.textContent = name;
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

// A read-only view of the scene for diagnostics and tests.
Object.defineProperty(window, '__pond', {
  value: Object.freeze({
    get frames() { return S.frames; },
    get occluded() { return S.occluded; },
    get night() { return S.night; },
    get weather() { return S.weatherKind; },
    get gain() { return targetGain(); },
    get size() { return { width: S.W, height: S.H, dpr: S.dpr }; },
    get webgl() { return !!GL.worker; },
    get water() { return waterState(); },
    get pointer() { return { x: S.pointer.x, y: S.pointer.y }; },
    pellets: () => S.pellets.filter((f) => f.alive).length,
    pads: () => S.pads.map((p) => ({ x: p.x, y: p.y, turn: p.drawnTurn })),
    fish: () => S.fish.map((k) => ({ id: k.id, name: k.name, style: k.style.id, x: k.x, y: k.y, len: k.len, heading: k.heading })),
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
  paintSprites();
  if (PERF.mode !== 'low') initGL();
  const first = await readSettings();
  applySettings(first);
  // The host starts the tray in its own language; give it the stored one before anything else.
  invoke('set_menu_lang', { lang: S.lang }).catch((e) => dlog.warn(`set_menu_lang failed: ${e}`));
  layout();
  S.started = true;
  window.addEventListener('resize', layout);
  requestArt();
  if (first.bgTheme === 'slate') requestSlate();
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
    if (night !== S.night) { S.night = night; renderDayNight(); }
    const season = seasonNow(S.settings.season);
    if (season !== S.season) { S.season = season; buildPads(); }
  }, 60000);
  setInterval(() => {
    if (S.settings.weatherMode === 'random') { pickRandomWeather(); applyWeather(); }
  }, RANDOM_WEATHER_MS);
  schedule();
}

start();
