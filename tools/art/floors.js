// Pond floors seen from above through the water: a ground (silt or sand), stones of one kind,
// then the water itself (tint, depth, dappled light and caustic lines). One theme per scenery.
// Sizes are in "world" pixels of a 1536-pixel-high floor, so a thumbnail shows the same stones
// as the full floor, only smaller.
"use strict";

const FLOOR_THEMES = {
  slate: {
    ground: [62, 70, 56], groundVar: 0.25, moss: [70, 94, 54],
    stones: { kind: "slab", cell: 300, gap: 26, bevel: 70, prob: 1,
      palette: [[88, 102, 110], [102, 112, 116], [78, 90, 100], [110, 116, 112], [92, 104, 96], [116, 118, 120], [84, 96, 94], [100, 98, 92]] },
    tint: [28, 84, 88], tintAmount: 0.24, caustic: [222, 250, 240], causticStrength: 0.2, light: 0.95,
  },
  shallow: {
    ground: [182, 172, 130], groundVar: 0.16, ripples: 0.10,
    stones: { kind: "round", cell: 150, r: [0.16, 0.3], gap: 0, prob: 0.35,
      palette: [[196, 190, 170], [150, 146, 132], [170, 150, 116], [122, 126, 112]] },
    tint: [52, 170, 146], tintAmount: 0.42, caustic: [240, 255, 235], causticStrength: 0.62, light: 1.05,
  },
  pebble: {
    ground: [140, 128, 100], groundVar: 0.2,
    stones: { kind: "round", cell: 105, r: [0.34, 0.5], gap: 0, prob: 0.95,
      palette: [[214, 206, 186], [156, 154, 148], [176, 142, 104], [152, 100, 74], [84, 86, 88], [124, 132, 114], [196, 184, 160]] },
    tint: [46, 136, 126], tintAmount: 0.22, caustic: [236, 252, 240], causticStrength: 0.46, light: 1,
  },
  deep: {
    ground: [34, 56, 52], groundVar: 0.3,
    stones: { kind: "round", cell: 420, r: [0.34, 0.5], gap: 0, prob: 0.7,
      palette: [[70, 90, 86], [60, 80, 84], [78, 92, 80]] },
    tint: [14, 62, 68], tintAmount: 0.4, caustic: [170, 230, 220], causticStrength: 0.2, light: 1.1, vignette: 0.5,
  },
  cobble: {
    ground: [60, 62, 48], groundVar: 0.22,
    stones: { kind: "round", cell: 165, r: [0.5, 0.62], gap: 0.05, prob: 1,
      palette: [[132, 124, 110], [112, 114, 112], [150, 138, 118], [98, 100, 94], [138, 130, 122], [120, 106, 92]] },
    tint: [36, 108, 108], tintAmount: 0.34, caustic: [230, 250, 240], causticStrength: 0.42, light: 0.95, flow: 0.06,
  },
  amber: {
    ground: [152, 112, 66], groundVar: 0.2, ripples: 0.06,
    stones: { kind: "round", cell: 130, r: [0.26, 0.44], gap: 0, prob: 0.55,
      palette: [[176, 132, 84], [132, 100, 70], [190, 160, 116], [110, 84, 62], [160, 112, 70]] },
    tint: [128, 78, 26], tintAmount: 0.34, caustic: [255, 226, 160], causticStrength: 0.5, light: 1, leaves: 22,
  },
};

// Light falls from the top left, a little above the water.
const LIGHT = (() => { const l = [-0.5, -0.6, 0.62], n = Math.hypot(...l); return l.map((v) => v / n); })();

function pick(palette, h) { return palette[h % palette.length]; }

// Fills `img` (an ImageData of w x h) with the floor of `theme`.
function drawFloorPixels(img, theme, seed) {
  const t = FLOOR_THEMES[theme];
  const w = img.width, h = img.height, px = img.data;
  const scale = 1536 / h;  // world pixels per image pixel
  const st = t.stones;
  const cell = {}, caustA = {}, caustB = {};
  const aa = (1.5 * scale) / st.cell;  // edge softness: about one and a half image pixels
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const wx = x * scale, wy = y * scale;
      // Ground: silt or sand with broad patches, fine grain and (for sand) wind ripples.
      const patch = fbm(wx / 420, wy / 420, seed + 1, 3);
      const grain = fbm(wx / 9, wy / 9, seed + 2, 2);
      let g = 1 + t.groundVar * (patch - 0.5) * 2 + 0.12 * (grain - 0.5);
      if (t.ripples) {
        const warp = fbm(wx / 300, wy / 300, seed + 3, 2) * 90;
        g += t.ripples * Math.sin((wy * 0.8 + wx * 0.25 + warp) * 0.055);
      }
      let r = t.ground[0] * g, gr = t.ground[1] * g, b = t.ground[2] * g;
      if (t.moss) {
        const m = smoothstep(0.5, 0.75, fbm(wx / 140, wy / 140, seed + 4, 3));
        r = mix(r, t.moss[0], m); gr = mix(gr, t.moss[1], m); b = mix(b, t.moss[2], m);
      }
      // Stones: the nearest cell of a slightly warped lattice decides which stone covers the pixel.
      const warpX = (fbm(wx / 380, wy / 380, seed + 5, 3) - 0.5) * 0.5;
      const warpY = (fbm(wx / 380 + 40, wy / 380, seed + 6, 3) - 0.5) * 0.5;
      worley(wx / st.cell + warpX, wy / st.cell + warpY, seed + 10, cell);
      const id = cell.id;
      if (unit(hash3(id & 0xffff, id >>> 16, seed)) < st.prob) {
        const base = pick(st.palette, id >>> 8);
        const tone = 0.88 + 0.24 * ((id & 0xff) / 255);
        const stoneGrain = 0.8 + 0.2 * fbm(wx / 12 + (id & 63), wy / 12, seed + 11, 3) +
          0.2 * fbm(wx / 75 + (id & 63), wy / 75, seed + 13, 3);
        let cover, shade, occlusion;
        if (st.kind === "slab") {
          // Flagstones: flat tops with a bevel towards the joints, split by faint cleavage lines.
          const e = cell.f2 - cell.f1, edge = st.gap / st.cell;
          cover = smoothstep(edge, edge + aa, e);
          shade = 0.8 + 0.2 * smoothstep(edge, edge + st.bevel / st.cell, e);
          const ang = ((id >>> 4) & 255) / 255 * Math.PI;
          const along = wx * Math.cos(ang) + wy * Math.sin(ang);
          shade *= 1 - 0.06 * smoothstep(0.6, 0.9, Math.sin(along / 23 + 6 * fbm(wx / 90, wy / 90, seed + 12, 2)));
          occlusion = 0.72 + 0.28 * smoothstep(0, edge, e);
        } else {
          // Rounded stones: a dome lit from the top left, casting a soft darkening on the ground.
          const radius = mix(st.r[0], st.r[1], ((id >>> 12) & 255) / 255);
          const d = cell.f1 / radius;
          const e = cell.f2 - cell.f1;
          cover = (1 - smoothstep(1 - aa / radius, 1, d)) * (st.gap ? smoothstep(st.gap, st.gap + aa, e) : 1);
          const nx = cell.dx / radius, ny = cell.dy / radius, nz = Math.sqrt(Math.max(0, 1 - nx * nx - ny * ny));
          const lambert = Math.max(0, -nx * LIGHT[0] - ny * LIGHT[1] + nz * LIGHT[2]);
          shade = 0.5 + 0.62 * lambert + 0.18 * Math.pow(lambert, 24);
          occlusion = 0.62 + 0.38 * smoothstep(1, 1.45, d);
        }
        const k = tone * stoneGrain * shade;
        r = mix(r * occlusion, base[0] * k, cover);
        gr = mix(gr * occlusion, base[1] * k, cover);
        b = mix(b * occlusion, base[2] * k, cover);
      }
      // Water: tint towards the water colour, deeper towards the bottom right, dappled light.
      const ta = t.tintAmount;
      r = r * (1 - ta) * (0.72 + 0.28 * t.tint[0] / 128) + t.tint[0] * ta;
      gr = gr * (1 - ta) * (0.72 + 0.28 * t.tint[1] / 128) + t.tint[1] * ta;
      b = b * (1 - ta) * (0.72 + 0.28 * t.tint[2] / 128) + t.tint[2] * ta;
      const u = x / w, v = y / h;
      const dapple = fbm(wx / 700, wy / 700, seed + 20, 3);
      let lightK = t.light * (0.82 + 0.3 * dapple) * (1.08 - 0.22 * (0.4 * u + 0.6 * v));
      const vx = u - 0.5, vy = v - 0.5;
      lightK *= 1 - (t.vignette || 0.3) * Math.min(1, (vx * vx + vy * vy) * 1.6);
      r *= lightK; gr *= lightK; b *= lightK;
      // Caustics: two drifting cell networks whose bright edges cross, as sunlight through ripples.
      const cw = (fbm(wx / 260, wy / 260, seed + 30, 2) - 0.5) * 0.9;
      worley(wx / 170 + cw, wy / 150 - cw, seed + 31, caustA);
      worley(wx / 110 - cw, wy / 120 + cw, seed + 32, caustB);
      const ca = 1 - smoothstep(0, 0.2, caustA.f2 - caustA.f1);
      const cb = 1 - smoothstep(0, 0.24, caustB.f2 - caustB.f1);
      // Patches of sun: the network shows where the surface ripples focus the light, not everywhere.
      const sun = smoothstep(0.38, 0.72, fbm(wx / 520 + 9, wy / 520, seed + 34, 3));
      let c = (ca * ca * ca * 0.7 + cb * cb * cb * 0.5 + ca * cb * 0.5) * t.causticStrength * (0.25 + 1.1 * sun);
      if (t.flow) c += t.flow * smoothstep(0.55, 0.8, fbm(wx / 900, wy / 90, seed + 33, 3));
      r += (t.caustic[0] - r) * c;
      gr += (t.caustic[1] - gr) * c;
      b += (t.caustic[2] - b) * c;
      const o = (y * w + x) * 4;
      px[o] = r; px[o + 1] = gr; px[o + 2] = b; px[o + 3] = 255;
    }
  }
}

// Fallen leaves drifting on the autumn water: ginkgo fans, blurred as if just below the surface.
function drawFallenLeaves(ctx, w, h, count, seed) {
  const rnd = rng(seed);
  const scale = h / 1536;
  for (let i = 0; i < count; i++) {
    const x = rnd() * w, y = rnd() * h, size = (90 + rnd() * 70) * scale, rot = rnd() * Math.PI * 2;
    const hue = [[232, 170, 52], [214, 128, 40], [240, 196, 90], [196, 96, 36]][Math.floor(rnd() * 4)];
    const depth = rnd();
    ctx.save();
    ctx.translate(x, y);
    ctx.rotate(rot);
    ctx.globalAlpha = 0.55 + 0.4 * (1 - depth);
    ctx.filter = `blur(${(depth * 3 * scale + 0.4).toFixed(2)}px)`;
    ctx.fillStyle = `rgba(30, 18, 6, 0.35)`;
    ginkgoPath(ctx, size, 0.08 * size, 0.1 * size);
    ctx.fill();
    const grad = ctx.createRadialGradient(0, 0, size * 0.1, 0, 0, size);
    grad.addColorStop(0, `rgb(${hue.map((c) => c * 0.8).join(",")})`);
    grad.addColorStop(1, `rgb(${hue.join(",")})`);
    ctx.fillStyle = grad;
    ginkgoPath(ctx, size, 0, 0);
    ctx.fill();
    ctx.strokeStyle = `rgba(120, 70, 20, 0.35)`;
    ctx.lineWidth = Math.max(0.5, size * 0.02);
    for (let k = -4; k <= 4; k++) {
      const a = -Math.PI / 2 + k * 0.16;
      ctx.beginPath();
      ctx.moveTo(0, 0);
      ctx.lineTo(Math.cos(a) * size * 0.9, Math.sin(a) * size * 0.9);
      ctx.stroke();
    }
    ctx.beginPath();  // the stalk
    ctx.moveTo(0, 0);
    ctx.quadraticCurveTo(size * 0.05, size * 0.3, -size * 0.06, size * 0.55);
    ctx.lineWidth = Math.max(0.6, size * 0.04);
    ctx.strokeStyle = `rgb(${hue.map((c) => c * 0.7).join(",")})`;
    ctx.stroke();
    ctx.restore();
  }
  ctx.filter = "none";
}

function ginkgoPath(ctx, size, ox, oy) {
  ctx.beginPath();
  ctx.moveTo(ox, oy);
  ctx.bezierCurveTo(ox - size * 0.55, oy - size * 0.35, ox - size * 0.95, oy - size * 0.8, ox - size * 0.6, oy - size * 0.98);
  ctx.quadraticCurveTo(ox - size * 0.2, oy - size * 0.86, ox - size * 0.04, oy - size * 0.96);
  ctx.lineTo(ox, oy - size * 0.78);  // the notch in the middle of the fan
  ctx.lineTo(ox + size * 0.04, oy - size * 0.96);
  ctx.quadraticCurveTo(ox + size * 0.2, oy - size * 0.86, ox + size * 0.6, oy - size * 0.98);
  ctx.bezierCurveTo(ox + size * 0.95, oy - size * 0.8, ox + size * 0.55, oy - size * 0.35, ox, oy);
  ctx.closePath();
}

// Draws the whole floor of `theme` onto a new canvas of w x h.
function drawFloor(theme, w, h, seed) {
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d");
  const img = ctx.createImageData(w, h);
  drawFloorPixels(img, theme, seed);
  ctx.putImageData(img, 0, 0);
  const t = FLOOR_THEMES[theme];
  if (t.leaves) drawFallenLeaves(ctx, w, h, Math.round(t.leaves * w / h / 1.77), seed + 40);
  return canvas;
}
