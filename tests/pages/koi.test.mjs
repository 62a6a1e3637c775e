// The pond's fish steps as the pond runs them, in stepped page time (no waiting): with nothing to
// chase or flee, thirty fish spread over the whole pond and stay spread for minutes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createKoi, stepKoi, seeded } from "../../dist/assets/fish-p5Xuy_30.js";

const quartiles = (xs) => { const s = xs.slice().sort((a, b) => a - b); return [s[Math.floor(s.length / 4)], s[Math.floor((3 * s.length) / 4)]]; };

// `minutes` of swimming at 60 frames a second in a W x H pond; positions sampled once a second
// after the first minute.
function swim(W, H, minutes, seed) {
  const rng = seeded(seed);
  const fish = Array.from({ length: 30 }, (_, i) => createKoi({ id: `k${i}`, rng, width: W, height: H }));
  const world = { width: W, height: H, t: 0, pointer: { x: -1e4, y: -1e4, moving: false, resting: false }, pellets: [], fish, scare: [] };
  const samples = [];
  const dt = 1 / 60;
  for (let f = 1; f <= minutes * 3600; f++) {
    world.t += dt;
    for (const k of fish) stepKoi(k, world, dt);
    if (f % 60 === 0 && f > 3600) for (const k of fish) samples.push([k.x, k.y]);
  }
  return samples;
}

test("with no pointer and no food the fish use the whole pond over minutes, not its middle", () => {
  for (const [W, H, seed] of [[1936, 1096, 1], [1280, 720, 2], [800, 450, 3]]) {
    const samples = swim(W, H, 4, seed);
    const [x1, x3] = quartiles(samples.map((s) => s[0]));
    const [y1, y3] = quartiles(samples.map((s) => s[1]));
    assert.ok(x3 - x1 > 0.35 * W, `${W}x${H}: x quartiles ${Math.round(x1)}–${Math.round(x3)}`);
    assert.ok(y3 - y1 > 0.3 * H, `${W}x${H}: y quartiles ${Math.round(y1)}–${Math.round(y3)}`);
    // Every ninth of the pond, the corners included, gets its share of the swimming.
    const cells = new Array(9).fill(0);
    for (const [x, y] of samples) cells[Math.min(2, Math.max(0, Math.floor((3 * x) / W))) + 3 * Math.min(2, Math.max(0, Math.floor((3 * y) / H)))] += 1;
    const least = Math.min(...cells) / samples.length;
    assert.ok(least > 0.04, `${W}x${H}: least visited ninth ${(100 * least).toFixed(1)} % (${cells.join(" ")})`);
  }
});
