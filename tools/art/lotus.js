// Lotus sprites seen from above, on a transparent background: two blooms, three leaves and a
// seed head. Drawn for a 1024-pixel square; `k` scales every length to the canvas asked for.
"use strict";

function rgb(c, a = 1) { return `rgba(${c.map(Math.round).join(",")},${a})`; }
function shade(c, f) { return c.map((v) => Math.min(255, v * f)); }

// A petal from its base at the origin to its tip at (0, -len), widest a little past the middle.
function petalPath(ctx, len, wid) {
  ctx.beginPath();
  ctx.moveTo(0, 0);
  ctx.bezierCurveTo(wid * 0.55, -len * 0.12, wid * 0.62, -len * 0.62, wid * 0.08, -len * 0.97);
  ctx.quadraticCurveTo(0, -len * 1.02, -wid * 0.08, -len * 0.97);
  ctx.bezierCurveTo(-wid * 0.62, -len * 0.62, -wid * 0.55, -len * 0.12, 0, 0);
  ctx.closePath();
}

function drawPetal(ctx, len, wid, colours, k) {
  petalPath(ctx, len, wid);
  const grad = ctx.createLinearGradient(0, 0, 0, -len);
  grad.addColorStop(0, rgb(colours.base));
  grad.addColorStop(0.45, rgb(colours.mid));
  grad.addColorStop(1, rgb(colours.tip));
  ctx.fillStyle = grad;
  ctx.fill();
  ctx.save();
  ctx.clip();
  // Fine veins from the base, and a soft sheen down the middle of the petal.
  ctx.strokeStyle = rgb(shade(colours.tip, 0.9), 0.22);
  ctx.lineWidth = 1.6 * k;
  for (let i = -3; i <= 3; i++) {
    ctx.beginPath();
    ctx.moveTo(0, -len * 0.05);
    ctx.quadraticCurveTo(i * wid * 0.16, -len * 0.5, i * wid * 0.05, -len * 0.95);
    ctx.stroke();
  }
  const sheen = ctx.createRadialGradient(-wid * 0.1, -len * 0.45, 0, -wid * 0.1, -len * 0.45, wid * 0.5);
  sheen.addColorStop(0, "rgba(255,255,255,0.32)");
  sheen.addColorStop(1, "rgba(255,255,255,0)");
  ctx.fillStyle = sheen;
  ctx.fillRect(-wid, -len, wid * 2, len);
  ctx.restore();
  ctx.strokeStyle = rgb(shade(colours.tip, 0.75), 0.35);
  ctx.lineWidth = 1.4 * k;
  ctx.stroke();
}

// One ring of petals around the centre, each one casting a soft shadow on what lies below.
function petalRing(ctx, c, ring, colours, k, rnd) {
  for (let i = 0; i < ring.count; i++) {
    const angle = ring.offset + (i / ring.count) * Math.PI * 2 + (rnd() - 0.5) * 0.12;
    const len = ring.len * k * (0.94 + rnd() * 0.1);
    ctx.save();
    ctx.translate(c, c);
    ctx.rotate(angle);
    ctx.shadowColor = ring.shadow;
    ctx.shadowBlur = 26 * k;
    ctx.shadowOffsetX = 4 * k;
    ctx.shadowOffsetY = 7 * k;
    drawPetal(ctx, len, ring.wid * k * (0.92 + rnd() * 0.16), colours, k);
    ctx.restore();
  }
}

// The yellow seed head in the middle of a bloom, ringed by stamens.
function bloomCentre(ctx, c, radius, k, rnd) {
  for (let i = 0; i < 120; i++) {
    const a = rnd() * Math.PI * 2, r0 = radius * 0.8, r1 = radius * (1.45 + rnd() * 0.5);
    ctx.strokeStyle = rgb([244, 214, 120], 0.85);
    ctx.lineWidth = 2.2 * k;
    ctx.beginPath();
    ctx.moveTo(c + Math.cos(a) * r0, c + Math.sin(a) * r0);
    ctx.lineTo(c + Math.cos(a) * r1, c + Math.sin(a) * r1);
    ctx.stroke();
    ctx.fillStyle = rgb([255, 200, 70]);
    ctx.beginPath();
    ctx.ellipse(c + Math.cos(a) * r1, c + Math.sin(a) * r1, 6 * k, 3.2 * k, a, 0, Math.PI * 2);
    ctx.fill();
  }
  const disc = ctx.createRadialGradient(c - radius * 0.3, c - radius * 0.3, 0, c, c, radius);
  disc.addColorStop(0, rgb([232, 236, 140]));
  disc.addColorStop(1, rgb([176, 188, 70]));
  ctx.save();
  ctx.shadowColor = "rgba(90,70,0,0.45)";
  ctx.shadowBlur = 12 * k;
  ctx.fillStyle = disc;
  ctx.beginPath();
  ctx.arc(c, c, radius, 0, Math.PI * 2);
  ctx.fill();
  ctx.restore();
  const seeds = [[0, 0]];
  for (let i = 0; i < 7; i++) seeds.push([Math.cos(i / 7 * Math.PI * 2) * radius * 0.58, Math.sin(i / 7 * Math.PI * 2) * radius * 0.58]);
  for (const [x, y] of seeds) {
    ctx.fillStyle = rgb([132, 150, 52]);
    ctx.beginPath();
    ctx.arc(c + x, c + y, radius * 0.13, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = "rgba(255,255,230,0.5)";
    ctx.beginPath();
    ctx.arc(c + x - radius * 0.04, c + y - radius * 0.04, radius * 0.045, 0, Math.PI * 2);
    ctx.fill();
  }
}

function drawBloom(ctx, size, style, rnd) {
  const k = size / 1024, c = size / 2;
  for (const ring of style.rings) petalRing(ctx, c, ring, style.colours(ring), k, rnd);
  bloomCentre(ctx, c, style.centre * k, k, rnd);
}

const BLOOMS = {
  "lotus-flower": {
    centre: 74,
    rings: [
      { count: 9, len: 448, wid: 240, offset: 0, shadow: "rgba(60,30,40,0.30)" },
      { count: 8, len: 395, wid: 230, offset: 0.35, shadow: "rgba(120,20,60,0.30)" },
      { count: 7, len: 300, wid: 200, offset: 0.8, shadow: "rgba(120,20,60,0.30)" },
      { count: 6, len: 205, wid: 150, offset: 0.2, shadow: "rgba(120,20,60,0.32)" },
    ],
    colours: (ring) => ({ base: [252, 240, 226], mid: [246, 186, 204], tip: ring.len > 400 ? [222, 78, 128] : [232, 100, 146] }),
  },
  "lotus-flower-var2": {
    centre: 96,
    rings: [
      { count: 12, len: 440, wid: 170, offset: 0.1, shadow: "rgba(40,50,40,0.28)" },
      { count: 10, len: 350, wid: 160, offset: 0.4, shadow: "rgba(60,70,60,0.26)" },
      { count: 8, len: 250, wid: 140, offset: 0.05, shadow: "rgba(60,70,60,0.26)" },
    ],
    colours: () => ({ base: [232, 240, 206], mid: [252, 250, 244], tip: [246, 214, 222] }),
  },
};

// The outline of a round leaf with a wavy margin; `notch` cuts a wedge from the centre to the rim.
function leafPath(ctx, c, radius, wave, notch) {
  ctx.beginPath();
  const steps = 360;
  const from = notch ? notch.angle + notch.width / 2 : 0;
  const span = notch ? Math.PI * 2 - notch.width : Math.PI * 2;
  if (notch) ctx.moveTo(c, c);
  for (let i = 0; i <= steps; i++) {
    const a = from + (i / steps) * span;
    const r = radius * (1 + wave[0] * Math.sin(7 * a + wave[1]) + wave[0] * 0.6 * Math.sin(13 * a + wave[2]));
    ctx.lineTo(c + Math.cos(a) * r, c + Math.sin(a) * r);
  }
  ctx.closePath();
}

function drawLeaf(ctx, size, style, rnd) {
  const k = size / 1024, c = size / 2, radius = style.radius * k;
  const wave = [style.wave, rnd() * 6, rnd() * 6];
  ctx.save();
  ctx.shadowColor = "rgba(10,40,30,0.4)";
  ctx.shadowBlur = 30 * k;
  ctx.shadowOffsetX = 6 * k;
  ctx.shadowOffsetY = 10 * k;
  leafPath(ctx, c, radius, wave, style.notch);
  const grad = ctx.createRadialGradient(c, c, 0, c, c, radius);
  grad.addColorStop(0, rgb(style.centreColour));
  grad.addColorStop(0.55, rgb(style.midColour));
  grad.addColorStop(1, rgb(style.rimColour));
  ctx.fillStyle = grad;
  ctx.fill();
  ctx.restore();
  ctx.save();
  leafPath(ctx, c, radius, wave, style.notch);
  ctx.clip();
  // Veins radiate from the stalk at the centre and fork towards the rim.
  ctx.lineCap = "round";
  const veins = style.veins;
  for (let i = 0; i < veins; i++) {
    const a = (i / veins) * Math.PI * 2 + rnd() * 0.05;
    const fork = radius * (0.5 + rnd() * 0.15);
    const bend = (rnd() - 0.5) * 0.08;
    ctx.strokeStyle = rgb(style.veinColour, 0.55);
    ctx.lineWidth = 6 * k;
    ctx.beginPath();
    ctx.moveTo(c, c);
    const fx = c + Math.cos(a + bend) * fork, fy = c + Math.sin(a + bend) * fork;
    ctx.quadraticCurveTo(c + Math.cos(a) * fork * 0.5, c + Math.sin(a) * fork * 0.5, fx, fy);
    ctx.stroke();
    ctx.lineWidth = 3.2 * k;
    for (const side of [-1, 1]) {
      const b = a + bend + side * (Math.PI / veins) * 0.55;
      ctx.beginPath();
      ctx.moveTo(fx, fy);
      ctx.quadraticCurveTo(c + Math.cos(a + side * 0.04) * radius * 0.8, c + Math.sin(a + side * 0.04) * radius * 0.8,
        c + Math.cos(b) * radius * 1.02, c + Math.sin(b) * radius * 1.02);
      ctx.stroke();
    }
  }
  // Light from the top left over a slightly cupped leaf; a darker margin at the rim.
  const light = ctx.createRadialGradient(c - radius * 0.35, c - radius * 0.4, radius * 0.05, c - radius * 0.2, c - radius * 0.2, radius * 1.3);
  light.addColorStop(0, "rgba(255,255,230,0.20)");
  light.addColorStop(0.6, "rgba(255,255,230,0.0)");
  light.addColorStop(1, "rgba(0,30,10,0.22)");
  ctx.fillStyle = light;
  ctx.fillRect(0, 0, size, size);
  if (style.curl) {
    // A young leaf whose rim is still rolled up on one side, showing its paler underside.
    const a = style.curl.angle;
    ctx.beginPath();
    ctx.ellipse(c + Math.cos(a) * radius * 0.98, c + Math.sin(a) * radius * 0.98, radius * 0.62, radius * 0.2, a + Math.PI / 2, 0, Math.PI * 2);
    const under = ctx.createLinearGradient(c + Math.cos(a) * radius * 0.7, c + Math.sin(a) * radius * 0.7, c + Math.cos(a) * radius, c + Math.sin(a) * radius);
    under.addColorStop(0, rgb([120, 160, 96], 0.95));
    under.addColorStop(1, rgb([176, 204, 150], 0.95));
    ctx.fillStyle = under;
    ctx.shadowColor = "rgba(10,40,20,0.45)";
    ctx.shadowBlur = 18 * k;
    ctx.fill();
  }
  ctx.restore();
  ctx.strokeStyle = rgb(shade(style.rimColour, 0.6), 0.6);
  ctx.lineWidth = 3 * k;
  leafPath(ctx, c, radius, wave, style.notch);
  ctx.stroke();
  // The stalk's dimple in the middle (lotus) or the rib along the notch (water lily).
  ctx.fillStyle = rgb(style.veinColour, 0.9);
  ctx.beginPath();
  ctx.arc(c, c, 14 * k, 0, Math.PI * 2);
  ctx.fill();
  for (const drop of style.drops || []) waterDrop(ctx, c + drop[0] * k, c + drop[1] * k, drop[2] * k);
}

// A bead of water resting on the leaf: dark rim, bright glint, soft shadow.
function waterDrop(ctx, x, y, r) {
  ctx.save();
  ctx.shadowColor = "rgba(0,40,10,0.45)";
  ctx.shadowBlur = r * 0.8;
  ctx.shadowOffsetX = r * 0.25;
  ctx.shadowOffsetY = r * 0.35;
  const body = ctx.createRadialGradient(x + r * 0.2, y + r * 0.25, r * 0.1, x, y, r);
  body.addColorStop(0, "rgba(220,255,220,0.55)");
  body.addColorStop(0.8, "rgba(90,150,80,0.35)");
  body.addColorStop(1, "rgba(30,80,30,0.55)");
  ctx.fillStyle = body;
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
  ctx.fill();
  ctx.restore();
  ctx.fillStyle = "rgba(255,255,255,0.85)";
  ctx.beginPath();
  ctx.ellipse(x - r * 0.35, y - r * 0.4, r * 0.22, r * 0.14, -0.7, 0, Math.PI * 2);
  ctx.fill();
}

const LEAVES = {
  "lotus-leaf": { radius: 470, wave: 0.014, veins: 21, centreColour: [70, 126, 52], midColour: [92, 156, 66],
    rimColour: [122, 178, 84], veinColour: [170, 208, 124] },
  "lotus-leaf-var1": { radius: 460, wave: 0.006, veins: 17, notch: { angle: -1.05, width: 0.24 },
    centreColour: [96, 142, 48], midColour: [122, 170, 62], rimColour: [150, 188, 78], veinColour: [184, 214, 118],
    drops: [[150, -90, 26], [-120, 170, 18], [60, 230, 12]] },
  "lotus-leaf-var2": { radius: 380, wave: 0.02, veins: 15, centreColour: [76, 136, 70], midColour: [98, 160, 82],
    rimColour: [132, 184, 100], veinColour: [176, 212, 140], curl: { angle: 0.6 } },
};

// The seed head left when the petals have fallen: a flat green-gold disc with seeds in their holes.
function drawSeedpod(ctx, size, rnd) {
  const k = size / 1024, c = size / 2, radius = 300 * k;
  ctx.save();
  ctx.shadowColor = "rgba(30,40,10,0.45)";
  ctx.shadowBlur = 34 * k;
  ctx.shadowOffsetX = 8 * k;
  ctx.shadowOffsetY = 12 * k;
  const side = ctx.createRadialGradient(c, c, radius * 0.9, c, c, radius * 1.1);
  side.addColorStop(0, rgb([150, 160, 70]));
  side.addColorStop(1, rgb([96, 116, 46]));
  ctx.fillStyle = side;
  ctx.beginPath();
  ctx.arc(c, c, radius * 1.1, 0, Math.PI * 2);
  ctx.fill();
  ctx.restore();
  // Withered stamens still hanging at the rim.
  for (let i = 0; i < 70; i++) {
    const a = rnd() * Math.PI * 2, r1 = radius * (1.14 + rnd() * 0.2);
    ctx.strokeStyle = rgb([196, 160, 84], 0.75);
    ctx.lineWidth = 2.4 * k;
    ctx.beginPath();
    ctx.moveTo(c + Math.cos(a) * radius * 1.05, c + Math.sin(a) * radius * 1.05);
    ctx.quadraticCurveTo(c + Math.cos(a + 0.05) * r1 * 0.97, c + Math.sin(a + 0.05) * r1 * 0.97, c + Math.cos(a + 0.08) * r1, c + Math.sin(a + 0.08) * r1);
    ctx.stroke();
  }
  const top = ctx.createRadialGradient(c - radius * 0.35, c - radius * 0.35, radius * 0.1, c, c, radius);
  top.addColorStop(0, rgb([214, 214, 120]));
  top.addColorStop(1, rgb([164, 174, 72]));
  ctx.fillStyle = top;
  ctx.beginPath();
  ctx.arc(c, c, radius, 0, Math.PI * 2);
  ctx.fill();
  const holes = [[0, 0]];
  for (const [count, r] of [[6, 0.34], [12, 0.66]]) {
    for (let i = 0; i < count; i++) {
      const a = (i / count) * Math.PI * 2 + (count === 12 ? 0.26 : 0);
      holes.push([Math.cos(a) * r * radius, Math.sin(a) * r * radius]);
    }
  }
  for (const [x, y] of holes) {
    const hr = radius * 0.105;
    ctx.fillStyle = rgb([92, 104, 36]);
    ctx.beginPath();
    ctx.arc(c + x, c + y, hr, 0, Math.PI * 2);
    ctx.fill();
    const seed = ctx.createRadialGradient(c + x - hr * 0.3, c + y - hr * 0.3, hr * 0.05, c + x, c + y, hr * 0.8);
    seed.addColorStop(0, rgb([168, 186, 92]));
    seed.addColorStop(1, rgb([84, 110, 40]));
    ctx.fillStyle = seed;
    ctx.beginPath();
    ctx.arc(c + x + hr * 0.06, c + y + hr * 0.08, hr * 0.78, 0, Math.PI * 2);
    ctx.fill();
  }
}

// Fine grain over every drawn pixel, so the flat fills read as living tissue; alpha is kept.
function addGrain(ctx, size, seed, amount) {
  const img = ctx.getImageData(0, 0, size, size), px = img.data;
  const k = size / 1024;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const o = (y * size + x) * 4;
      if (px[o + 3] === 0) continue;
      const f = 1 + amount * (fbm(x / (5 * k), y / (5 * k), seed, 2) - 0.5) + amount * 0.6 * (fbm(x / (60 * k), y / (60 * k), seed + 3, 2) - 0.5);
      px[o] *= f; px[o + 1] *= f; px[o + 2] *= f;
    }
  }
  ctx.putImageData(img, 0, 0);
}

function drawLotusSprite(name, size, seed) {
  const canvas = document.createElement("canvas");
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext("2d");
  const rnd = rng(seed);
  if (BLOOMS[name]) drawBloom(ctx, size, BLOOMS[name], rnd);
  else if (LEAVES[name]) drawLeaf(ctx, size, LEAVES[name], rnd);
  else if (name === "lotus-seedpod") drawSeedpod(ctx, size, rnd);
  else throw new Error(`no sprite called ${name}`);
  addGrain(ctx, size, seed + 1, BLOOMS[name] ? 0.06 : 0.12);
  return canvas;
}
