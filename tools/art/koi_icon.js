// The application icon: a red-and-white koi seen from above, swimming up across a rounded teal
// square with a ripple behind it. Laid out on a 256-unit grid and drawn at any pixel size.
"use strict";

// Canvas blur radii are in device pixels, not in the grid's units, so scale them by hand.
function blurBy(ctx, units) { ctx.filter = `blur(${(units * ctx.getTransform().a).toFixed(3)}px)`; }

// The spine runs from the snout (t = 0) to the root of the tail (t = 1) with a gentle S bend.
function koiSpine(t) {
  return [128 + 10 * Math.sin(t * Math.PI * 1.15 - 0.35) - 3, 30 + 154 * t];
}

function koiHalfWidth(t) {
  if (t < 0.3) return 34 * Math.sqrt(Math.sin((t / 0.3) * Math.PI / 2));
  return 34 * (1 - 0.8 * Math.pow((t - 0.3) / 0.7, 1.15));
}

function koiNormal(t) {
  const [x0, y0] = koiSpine(Math.max(0, t - 0.01)), [x1, y1] = koiSpine(Math.min(1, t + 0.01));
  const len = Math.hypot(x1 - x0, y1 - y0);
  return [-(y1 - y0) / len, (x1 - x0) / len];
}

// A point beside the spine: `side` runs from -1 (left edge) to 1 (right edge).
function koiPoint(t, side) {
  const [x, y] = koiSpine(t), [nx, ny] = koiNormal(t), w = koiHalfWidth(t) * side;
  return [x + nx * w, y + ny * w];
}

function koiBodyPath(ctx) {
  ctx.beginPath();
  const n = 64;
  for (let i = 0; i <= n; i++) ctx.lineTo(...koiPoint(i / n, 1));
  for (let i = n; i >= 0; i--) ctx.lineTo(...koiPoint(i / n, -1));
  ctx.closePath();
}

function koiTailPath(ctx) {
  const [x, y] = koiSpine(1), [nx, ny] = koiNormal(1);
  const dx = -ny, dy = nx;  // along the swimming direction, pointing backwards
  const at = (along, across) => [x + dx * along + nx * across, y + dy * along + ny * across];
  ctx.beginPath();
  ctx.moveTo(...at(-4, 6));
  ctx.bezierCurveTo(...at(14, 22), ...at(36, 42), ...at(56, 38));
  ctx.quadraticCurveTo(...at(40, 10), ...at(32, 0));
  ctx.quadraticCurveTo(...at(40, -10), ...at(56, -38));
  ctx.bezierCurveTo(...at(36, -42), ...at(14, -22), ...at(-4, -6));
  ctx.closePath();
}

function koiFinPath(ctx, side) {
  const [x, y] = koiPoint(0.3, side * 0.8), [nx, ny] = koiNormal(0.3);
  const ox = nx * side, oy = ny * side;  // outwards on this side
  ctx.beginPath();
  ctx.moveTo(x, y);
  ctx.bezierCurveTo(x + ox * 26, y + oy * 26 - 6, x + ox * 42, y + oy * 42 + 14, x + ox * 36, y + oy * 36 + 30);
  ctx.quadraticCurveTo(x + ox * 18, y + oy * 18 + 26, x - ox * 2, y - oy * 2 + 20);
  ctx.closePath();
}

function koiSilhouette(ctx) {
  koiBodyPath(ctx);
  ctx.fill();
  koiTailPath(ctx);
  ctx.fill();
  for (const side of [-1, 1]) { koiFinPath(ctx, side); ctx.fill(); }
}

// Fins and tail: translucent white with fine rays.
function koiFins(ctx) {
  const paths = [koiTailPath, (c) => koiFinPath(c, -1), (c) => koiFinPath(c, 1)];
  for (const path of paths) {
    path(ctx);
    ctx.fillStyle = "rgba(248,246,240,0.82)";
    ctx.fill();
    ctx.save();
    ctx.clip();
    ctx.strokeStyle = "rgba(190,200,200,0.5)";
    ctx.lineWidth = 1;
    const [x, y] = koiSpine(0.99);
    for (let a = 0; a < Math.PI * 2; a += 0.13) {
      ctx.beginPath();
      ctx.moveTo(x, y - 6);
      ctx.lineTo(x + Math.cos(a) * 90, y + Math.sin(a) * 90);
      ctx.stroke();
    }
    for (const side of [-1, 1]) {
      const [fx, fy] = koiPoint(0.3, side * 0.8);
      for (let a = 0; a < Math.PI * 2; a += 0.2) {
        ctx.beginPath();
        ctx.moveTo(fx, fy);
        ctx.lineTo(fx + Math.cos(a) * 60, fy + Math.sin(a) * 60);
        ctx.stroke();
      }
    }
    ctx.restore();
  }
}

function koiPatches(ctx) {
  ctx.save();
  koiBodyPath(ctx);
  ctx.clip();
  const red = ctx.createLinearGradient(100, 40, 160, 200);
  red.addColorStop(0, "#ef6a42");
  red.addColorStop(1, "#d9452e");
  ctx.fillStyle = red;
  blurBy(ctx, 0.8);
  const blob = (t, side, rx, ry, rot) => {
    const [x, y] = koiPoint(t, side);
    ctx.beginPath();
    ctx.ellipse(x, y, rx, ry, rot, 0, Math.PI * 2);
    ctx.fill();
  };
  blob(0.13, 0, 22, 17, 0);         // the red cap on the head
  blob(0.43, -0.35, 21, 27, 0.3);   // the large saddle
  blob(0.52, 0.55, 12, 16, -0.2);
  blob(0.8, 0.15, 9, 12, 0.2);      // a small patch before the tail
  ctx.filter = "none";
  // Rows of scales catch the light along the back.
  ctx.strokeStyle = "rgba(120,60,40,0.12)";
  ctx.lineWidth = 1.1;
  for (let t = 0.24; t < 0.95; t += 0.055) {
    for (let s = -0.8; s <= 0.8; s += 0.4) {
      const [x, y] = koiPoint(t, s);
      ctx.beginPath();
      ctx.arc(x, y, 6, Math.PI * 0.15, Math.PI * 0.85);
      ctx.stroke();
    }
  }
  // Rounded body: darker towards the flanks, a bright streak along the spine.
  for (const side of [-1, 1]) {
    const grad = ctx.createLinearGradient(128, 0, 128 + side * 34, 0);
    grad.addColorStop(0.55, "rgba(40,60,70,0)");
    grad.addColorStop(1, "rgba(40,60,70,0.28)");
    ctx.fillStyle = grad;
    ctx.fillRect(side < 0 ? 80 : 128, 30, 48, 170);
  }
  ctx.strokeStyle = "rgba(255,255,255,0.55)";
  ctx.lineWidth = 5;
  blurBy(ctx, 2);
  ctx.beginPath();
  for (let t = 0.08; t <= 0.8; t += 0.02) ctx.lineTo(...koiPoint(t, -0.15));
  ctx.stroke();
  ctx.filter = "none";
  ctx.restore();
}

function drawKoiIcon(size) {
  const canvas = document.createElement("canvas");
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext("2d");
  ctx.scale(size / 256, size / 256);
  // The tile: a rounded teal square lit from the top left.
  ctx.beginPath();
  ctx.roundRect(0, 0, 256, 256, 56);
  const water = ctx.createLinearGradient(0, 0, 256, 256);
  water.addColorStop(0, "#33b8b2");
  water.addColorStop(1, "#0f6c78");
  ctx.fillStyle = water;
  ctx.fill();
  ctx.save();
  ctx.clip();
  const glow = ctx.createRadialGradient(60, 50, 0, 60, 50, 190);
  glow.addColorStop(0, "rgba(255,255,255,0.22)");
  glow.addColorStop(1, "rgba(255,255,255,0)");
  ctx.fillStyle = glow;
  ctx.fillRect(0, 0, 256, 256);
  ctx.strokeStyle = "rgba(205,245,240,0.28)";
  for (const [r, w] of [[104, 3.2], [84, 2.2]]) {
    ctx.lineWidth = w;
    ctx.beginPath();
    ctx.arc(128, 122, r, 0, Math.PI * 2);
    ctx.stroke();
  }
  // The koi's shadow on the water, then the koi.
  ctx.save();
  ctx.translate(6, 8);
  ctx.fillStyle = "rgba(6,48,56,0.38)";
  blurBy(ctx, 5);
  koiSilhouette(ctx);
  ctx.restore();
  koiFins(ctx);
  koiBodyPath(ctx);
  ctx.fillStyle = "#fcfaf6";
  ctx.fill();
  koiPatches(ctx);
  for (const side of [-1, 1]) {
    const [x, y] = koiPoint(0.085, side * 0.62);
    ctx.fillStyle = "#1c1616";
    ctx.beginPath();
    ctx.arc(x, y, 4.2, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = "rgba(255,255,255,0.8)";
    ctx.beginPath();
    ctx.arc(x - 1.2, y - 1.3, 1.3, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.restore();
  return canvas;
}
