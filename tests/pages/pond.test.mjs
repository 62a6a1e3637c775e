// The stand-alone pond scene: its fixed structure, day and night, food, the fish's choices, the
// creatures, resizing and the draw panel. Math.random is seeded and the page clock is stepped by the
// test, so nothing here depends on real time; the scene's own top-level state is read by name.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch, ORIGIN } from "./harness.mjs";

const POND = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../dist/pond.html");
const START = new Date("2026-07-01T10:00:00");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// A small seeded generator in place of Math.random, so every run places the same fish.
function seedRandom(seed) {
  let s = seed >>> 0;
  Math.random = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), 1 | s);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

async function openPond({ viewport = { width: 800, height: 450 }, dpr = 1 } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: dpr });
  await context.addInitScript(seedRandom, 7);
  await context.clock.install({ time: START });
  const requests = [];
  await context.route(`${ORIGIN}/**`, async (route) => {
    requests.push(new URL(route.request().url()).pathname);
    await route.fulfill({ status: 200, contentType: "text/html", body: await readFile(POND) });
  });
  const p = await context.newPage();
  const errors = [];
  p.on("pageerror", (e) => errors.push(e.message));
  await p.goto(`${ORIGIN}/pond.html`);
  // From here on the page's time moves only when a test runs it.
  await p.clock.pauseAt(new Date(START.getTime() + 5000));
  return { p, errors, requests, close: () => context.close() };
}

const text = (p, sel) => p.$eval(sel, (e) => e.textContent);
const style = (p, sel, prop) => p.$eval(sel, (e, k) => getComputedStyle(e)[k], prop);

test("structure: title, language, chips, buttons and their texts", async () => {
  const { p, errors, requests, close } = await openPond();
  assert.equal(await p.title(), "月池漫游 · 涟漪花园");
  assert.equal(await p.evaluate(() => document.documentElement.lang), "zh-CN");
  assert.match(await p.$eval("link[rel=icon]", (e) => e.href), /^data:image\/svg\+xml,/);
  assert.equal(await text(p, "#topbar b"), "月池漫游");
  assert.equal(await text(p, "#topbar"), "月池漫游涟漪花园 · 鼠标滑过鱼儿躲开，点击水面投食");
  assert.equal(await text(p, "#dayNightBtn"), "切换夜晚");
  assert.equal(await p.$eval("#icon", (e) => e.className), "sun");
  assert.equal(await text(p, "#hint"), "锦鲤 12 条 · 点右下角画一条自己的锦鲤");
  assert.equal(await text(p, "#fishCount"), "12");
  assert.equal(await text(p, "#drawBtn"), "画一条锦鲤");
  assert.equal(await text(p, "#panel .panel-head span"), "画一条自己的锦鲤");
  assert.equal(await text(p, "#panelClose"), "×");
  assert.equal(await p.$eval("#panelClose", (e) => e.getAttribute("aria-label")), "关闭");
  assert.equal(await text(p, "#clearSketch"), "清空");
  assert.equal(await text(p, "#addFish"), "加入水族");
  assert.deepEqual(await p.$eval("#sketch", (e) => [e.width, e.height]), [520, 190]);
  assert.deepEqual(await p.$$eval("#swatches > *", (l) => l.map((e) => [e.dataset.color, e.classList.contains("on")])),
    [["#e8603c", true], ["#20242a", false], ["#f5f2ea", false], ["#e8a33d", false], ["#7fb5a8", false], ["#e89ab0", false]]);
  assert.equal(await p.evaluate(() => fish.length), 12);
  await p.click("#drawBtn");
  for (const sel of ["#dayNightBtn", "#drawBtn", "#clearSketch", "#addFish"]) {
    assert.ok(await p.$eval(sel, (e) => e.getBoundingClientRect().height) >= 44, `${sel} is at least 44 px high`);
  }
  assert.equal(await style(p, "#pond", "cursor"), "crosshair");
  assert.equal(await style(p, "#pond", "touchAction"), "none");
  await p.click("#drawBtn");
  assert.equal(await style(p, "#panel", "display"), "none");
  assert.equal(await style(p, "#toast", "opacity"), "0");
  assert.equal(await style(p, "body", "overflow"), "hidden");
  assert.deepEqual([await style(p, "#topbar", "zIndex"), await style(p, "#panel", "zIndex"), await style(p, "#toast", "zIndex")],
    ["10", "20", "30"]);
  assert.deepEqual(requests, ["/pond.html"], "the page loads nothing but itself");
  assert.deepEqual(errors, []);
  await close();
});

test("layout: the panel's width and the hint by window width", async () => {
  const rows = [
    { width: 800, hint: "flex", panel: 290 },
    { width: 601, hint: "flex", panel: 290 },
    { width: 600, hint: "none", panel: 600 - 36 },
    { width: 360, hint: "none", panel: 360 - 36 },
  ];
  for (const r of rows) {
    const { p, close } = await openPond({ viewport: { width: r.width, height: 640 } });
    await p.click("#drawBtn");
    assert.equal(await style(p, "#hint", "display"), r.hint, `hint at ${r.width}`);
    const box = await p.$eval("#panel", (e) => e.getBoundingClientRect().toJSON());
    assert.equal(box.width, r.panel, `panel at ${r.width}`);
    assert.equal(Math.round(640 - box.bottom), 66, `panel 66 px above the bottom at ${r.width}`);
    assert.equal(await p.$eval("#sketch", (e) => e.getBoundingClientRect().height), 92);
    await close();
  }
});

test("canvas bitmap follows the device pixel ratio, capped at 2", async () => {
  for (const [dpr, want] of [[1, [640, 360]], [1.5, [960, 540]], [2, [1280, 720]], [3, [1280, 720]]]) {
    const { p, close } = await openPond({ viewport: { width: 640, height: 360 }, dpr });
    assert.deepEqual(await p.$eval("#pond", (e) => [e.width, e.height]), want, `ratio ${dpr}`);
    assert.deepEqual(await p.$eval("#pond", (e) => [e.clientWidth, e.clientHeight]), [640, 360]);
    await close();
  }
});

test("drawBtn toggles the panel; the close button only closes it", async () => {
  const { p, close } = await openPond();
  const open = () => p.$eval("#panel", (e) => e.classList.contains("open"));
  await p.click("#drawBtn");
  assert.equal(await open(), true);
  assert.equal(await style(p, "#panel", "display"), "block");
  await p.click("#drawBtn");
  assert.equal(await open(), false);
  await p.click("#drawBtn");
  await p.click("#panelClose");
  assert.equal(await open(), false);
  await close();
});

test("day and night: button text, dot class, and the water easing over", async () => {
  const { p, errors, close } = await openPond();
  // The water at the top left, drawn alone so no ray, fish or vignette lies over it.
  const waterTop = () => p.evaluate(() => {
    drawBackground(ctx);
    return Array.from(ctx.getImageData(0, 0, 1, 1).data.slice(0, 3));
  });
  const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 1);
  assert.ok(near(await waterTop(), [14, 78, 58]), `day water ${await waterTop()}`);

  await p.click("#dayNightBtn");
  assert.equal(await text(p, "#dayNightBtn"), "切换白天");
  assert.equal(await p.$eval("#icon", (e) => e.className), "moon");
  assert.equal(await p.evaluate(() => day), false);
  await p.clock.runFor(500);
  const mid = await p.evaluate(() => dayMix);
  assert.ok(mid > 0 && mid < 1, `dayMix eases (${mid})`);
  // The rest of the way in whole steps of the longest frame, which ease fastest.
  const settle = () => p.evaluate(() => { let n = 0; while (dayMix !== (day ? 1 : 0) && n < 1000) { step(0.05); n++; } return n; });
  assert.ok(await settle() < 1000);
  assert.equal(await p.evaluate(() => dayMix), 0, "snaps to night");
  assert.ok(near(await waterTop(), [6, 22, 34]), `night water ${await waterTop()}`);

  await p.click("#dayNightBtn");
  assert.equal(await text(p, "#dayNightBtn"), "切换夜晚");
  assert.equal(await p.$eval("#icon", (e) => e.className), "sun");
  assert.ok(await settle() < 1000);
  assert.equal(await p.evaluate(() => dayMix), 1, "snaps back to day");
  assert.deepEqual(errors, []);
  await close();
});

test("a press on the water drops 4 to 6 pellets and one ripple around the point", async () => {
  const { p, close } = await openPond();
  const counts = new Set();
  for (let i = 0; i < 8; i++) {
    await p.evaluate(() => { foods.length = 0; ripples.length = 0; fish.length = 0; });
    await p.mouse.click(300 + i * 20, 200);
    const got = await p.evaluate(() => ({ foods: foods.map((f) => ({ ...f })), ripples: ripples.map((r) => ({ ...r })), mouse: { ...mouse } }));
    assert.ok(got.foods.length >= 4 && got.foods.length <= 6, `${got.foods.length} pellets`);
    counts.add(got.foods.length);
    assert.deepEqual(got.ripples, [{ x: 300 + i * 20, y: 200, r: 3, a: 0.7, v: 40 }]);
    assert.deepEqual(got.mouse, { x: 300 + i * 20, y: 200 });
    for (const f of got.foods) {
      assert.ok(Math.abs(f.x - (300 + i * 20)) <= 14 && Math.abs(f.y - 200) <= 6, "near the point");
      assert.ok(f.vx >= -22 && f.vx <= 22 && f.vy >= -30 && f.vy <= 8 && f.r >= 2.5 && f.r <= 4.2);
      assert.deepEqual([f.a, f.life, f.rest, f.alive], [1, 9, false, true]);
    }
  }
  assert.ok(counts.size > 1, "the number of pellets varies");
  // Leaving the water does not reset the pointer: the fish keep away from the last point.
  await p.mouse.move(200, 100);
  await p.hover("#drawBtn");
  assert.deepEqual(await p.evaluate(() => ({ ...mouse })), { x: 200, y: 100 });
  await close();
});

// One fish alone in the middle of the pond, heading 0, at rest and at its own target; the pointer,
// the pellets and the fish's heading are set per row, then a single update of 0.05 s runs.
test("a fish's choice: flee, food, wander", async () => {
  const { p, close } = await openPond();
  const rows = [
    { name: "pellet within 340 px is chased", pellets: [[400, 225 - 300]], want: 1.35, desired: -Math.PI / 2 },
    { name: "pellet beyond 340 px is ignored; at its target the fish turns right", pellets: [[400, 225 - 341]], want: 0.5, desired: 0 },
    { name: "fleeing ignores food", mouse: [400 - 65, 225], pellets: [[400, 225 - 100]], want: 2.1, desired: 0 },
    { name: "pointer within 1 px: no wish but full flight", mouse: [400.5, 225], pellets: [], want: 2.1, desired: 0 },
    { name: "pointer at 130 px does not scare", mouse: [400 - 130, 225], pellets: [], want: 0.5, desired: 0 },
    { name: "no wish turns a fish heading 1 rad back towards the right", pellets: [], angle: 1, want: 0.5, desired: 0 },
    { name: "no wish from heading -3 rad turns the short way", pellets: [], angle: -3, want: 0.5, desired: 0 },
    { name: "a heading past a full turn still turns the short way", pellets: [], angle: 2 * Math.PI + 1, want: 0.5, desired: 0 },
  ];
  for (const r of rows) {
    const got = await p.evaluate((r) => {
      fish.length = 1;
      const f = fish[0];
      Object.assign(f, { x: 400, y: 225, angle: r.angle ?? 0, speed: 0, maxSpeed: 80, len: 50, targetT: 100 });
      f.target = { x: 400, y: 225 };
      mouse.x = r.mouse ? r.mouse[0] : -9999;
      mouse.y = r.mouse ? r.mouse[1] : -9999;
      foods.length = 0;
      for (const [x, y] of r.pellets) foods.push({ x, y, vx: 0, vy: 0, r: 3, a: 1, life: 9, rest: false, bob: 0, alive: true });
      f.update(0.05, 0);
      return { speed: f.speed, angle: f.angle, alive: foods.map((x) => x.alive) };
    }, r);
    const start = r.angle ?? 0;
    let diff = r.desired - start;
    diff -= 2 * Math.PI * Math.floor((diff + Math.PI) / (2 * Math.PI));
    const turned = Math.max(-0.13, Math.min(0.13, diff));
    assert.ok(Math.abs(got.speed - r.want * 80 * 0.11) < 1e-9, `${r.name}: speed ${got.speed}`);
    assert.ok(Math.abs(got.angle - (start + turned)) < 1e-9, `${r.name}: heading ${got.angle}`);
    assert.ok(got.alive.every((a) => a), `${r.name}: nothing eaten`);
  }
  await close();
});

test("eating: the nearest pellet, the first dropped among equals", async () => {
  const { p, close } = await openPond();
  // Pellets within 0.35 x len = 17.5 px of the fish; `eats` is the one that goes.
  const rows = [
    { name: "left dropped first", pellets: [[395, 225], [405, 225]], eats: 0 },
    { name: "right dropped first", pellets: [[405, 225], [395, 225]], eats: 0 },
    { name: "strictly nearer wins", pellets: [[394, 225], [404, 225]], eats: 1 },
    { name: "an eaten pellet is not taken again", pellets: [[400, 221], [400, 231]], dead: 0, eats: 1 },
  ];
  for (const r of rows) {
    const got = await p.evaluate((r) => {
      fish.length = 1;
      const f = fish[0];
      Object.assign(f, { x: 400, y: 225, angle: 0, speed: 0, maxSpeed: 80, len: 50, targetT: 100, tailPhase: 1 });
      mouse.x = mouse.y = -9999;
      foods.length = 0;
      ripples.length = 0;
      r.pellets.forEach(([x, y], i) => foods.push({ x, y, vx: 0, vy: 0, r: 3, a: 1, life: 9, rest: false, bob: 0, alive: i !== r.dead }));
      f.update(0.05, 0);
      return { alive: foods.map((x) => x.alive), ripples: ripples.map((x) => ({ ...x })), tail: f.tailPhase };
    }, r);
    const want = r.pellets.map((_, i) => i !== r.eats && i !== r.dead);
    assert.deepEqual(got.alive, want, r.name);
    const [x, y] = r.pellets[r.eats];
    assert.deepEqual(got.ripples, [{ x, y, r: 2, a: 0.8, v: 26 }], r.name);
    assert.ok(Math.abs(got.tail - (1 + 0.05 * 6 + 2)) < 1e-9, `${r.name}: tail jumps by 2`);
  }
  await close();
});

// One pellet and one update of updateFood(dt) at 800 x 450, where the rest line is 450 - 48 - 3 = 399.
test("food: falling, resting on the sand, fading and removal", async () => {
  const { p, close } = await openPond();
  const line = 399;
  const rows = [
    { name: "falls and drifts", pellet: { x: 100, y: 200, vx: 10, vy: 0, life: 9 }, dt: 0.05,
      want: { x: 100.5, y: 200 + 46 * 0.05 * 0.05, vy: 2.3, rest: false, a: 1 }, kept: true },
    { name: "rises at most 26 px/s", pellet: { x: 100, y: 200, vx: 0, vy: -40, life: 9 }, dt: 0.05,
      want: { y: 200 - 26 * 0.05, rest: false }, kept: true },
    { name: "reaching the line puts it on the line", pellet: { x: 100, y: line - 0.5, vx: 0, vy: 20, life: 9 }, dt: 0.05,
      want: { y: line, rest: true, a: 1 }, kept: true },
    { name: "on the line it bobs", pellet: { x: 100, y: line, vx: 5, vy: 0, life: 9, bob: 1 }, dt: 0.05,
      want: { x: 100, y: line + 1.5 * Math.sin(1.08), rest: true, a: 1 }, kept: true },
    { name: "dropped below the line it rests at once", pellet: { x: 100, y: 430, vx: 0, vy: 0, life: 9, bob: 0 }, dt: 0.05,
      want: { y: line + 1.5 * Math.sin(0.08), rest: true }, kept: true },
    { name: "resting, it fades between four and two seconds left", pellet: { x: 100, y: line, vx: 0, vy: 0, life: 3.05, rest: true, bob: 0 }, dt: 0.05,
      want: { a: 0.5, rest: true }, kept: true },
    { name: "a falling pellet keeps full opacity late in its life", pellet: { x: 100, y: 100, vx: 0, vy: 0, life: 2.05 }, dt: 0.05,
      want: { a: 1, rest: false }, kept: true },
    { name: "faded to 0.02 or less it is removed", pellet: { x: 100, y: line, vx: 0, vy: 0, life: 2.06, rest: true, bob: 0 }, dt: 0.04, kept: false },
    { name: "at the end of its life it is removed", pellet: { x: 100, y: 100, vx: 0, vy: 0, life: 0.04 }, dt: 0.05, kept: false },
    { name: "an eaten pellet still sinks", pellet: { x: 100, y: 200, vx: 0, vy: 10, life: 9, alive: false }, dt: 0.05,
      want: { y: 200 + (10 + 2.3) * 0.05, rest: false }, kept: true },
  ];
  for (const r of rows) {
    const got = await p.evaluate(([pellet, dt]) => {
      foods.length = 0;
      foods.push({ r: 3, a: 1, rest: false, bob: 0, alive: true, ...pellet });
      updateFood(dt);
      return foods.map((f) => ({ ...f }));
    }, [r.pellet, r.dt]);
    assert.equal(got.length, r.kept ? 1 : 0, `${r.name}: kept`);
    for (const [k, v] of Object.entries(r.want || {})) {
      if (typeof v === "number") assert.ok(Math.abs(got[0][k] - v) < 1e-9, `${r.name}: ${k} ${got[0][k]} != ${v}`);
      else assert.equal(got[0][k], v, `${r.name}: ${k}`);
    }
  }
  // A pellet bobbed above the line falls again for that frame, drifting by vx.
  const bobbed = await p.evaluate(() => {
    foods.length = 0;
    foods.push({ x: 100, y: 399, vx: 10, vy: 0, r: 3, a: 1, life: 9, rest: false, bob: Math.PI - 0.01, alive: true });
    updateFood(0.05); // bob passes pi: the pellet now lies just above the line
    const above = foods[0].y < 399;
    updateFood(0.05);
    return { above, x: foods[0].x, rest: foods[0].rest };
  });
  assert.deepEqual(bobbed, { above: true, x: 100.5, rest: true });
  await close();
});

test("ripples grow, fade and end at opacity 0 or radius 90", async () => {
  const { p, close } = await openPond();
  const rows = [
    { ripple: { r: 3, a: 0.7, v: 40 }, want: { r: 5, a: 0.7 - 0.055 } },
    { ripple: { r: 89, a: 0.5, v: 40 }, gone: true },
    { ripple: { r: 10, a: 0.05, v: 10 }, gone: true },
  ];
  for (const r of rows) {
    const got = await p.evaluate((rp) => {
      ripples.length = 0;
      ripples.push({ x: 1, y: 1, ...rp });
      updateRipples(0.05);
      return ripples.map((x) => ({ ...x }));
    }, r.ripple);
    if (r.gone) { assert.deepEqual(got, [], JSON.stringify(r.ripple)); continue; }
    assert.ok(Math.abs(got[0].r - r.want.r) < 1e-9 && Math.abs(got[0].a - r.want.a) < 1e-9, JSON.stringify(got));
  }
  await close();
});

test("bubbles and creatures stay within their caps; by day only butterflies are made, by night only fireflies", async () => {
  const { p, close } = await openPond();
  const run = (isDay) => p.evaluate((isDay) => {
    day = isDay;
    creatures.length = 0;
    bubbles.length = 0;
    let maxC = 0, maxB = 0;
    const kinds = new Set();
    for (let i = 0; i < 4000; i++) {
      updateCreatures(0.05);
      updateBubbles(0.05);
      maxC = Math.max(maxC, creatures.length);
      maxB = Math.max(maxB, bubbles.length);
      creatures.forEach((c) => kinds.add(c.kind));
    }
    return { maxC, maxB, kinds: [...kinds] };
  }, isDay);
  assert.deepEqual(await run(true), { maxC: 6, maxB: 26, kinds: ["butterfly"] });
  assert.deepEqual(await run(false), { maxC: 14, maxB: 26, kinds: ["firefly"] });
  await close();
});

test("nightfall: butterflies still alive wander like fireflies in the lower water; none are made at night", async () => {
  const { p, close } = await openPond();
  await p.evaluate(() => {
    creatures.length = 0;
    creatures.push({ kind: "butterfly", x: 200, y: 0.1 * H, ph: 0, life: 30, s: 1, color: "#f2b8c6" });
  });
  await p.click("#dayNightBtn");
  const got = await p.evaluate(() => {
    const b = creatures[0];
    const x0 = b.x;
    updateCreatures(0.05);
    const first = { x: b.x, y: b.y, ph: b.ph };
    let inside = true, made = 0;
    for (let i = 0; i < 400; i++) {
      const n = creatures.length;
      updateCreatures(0.05);
      made += creatures.slice(n).filter((c) => c.kind === "butterfly").length;
      inside &&= b.x >= 4 && b.x <= W - 4 && b.y >= 0.35 * H && b.y <= H - SAND_H - 8;
    }
    return { x0, first, inside, made, still: creatures.includes(b), kind: b.kind, lower: 0.35 * H };
  });
  // Night motion: x moves by 14 sin(ph) dt, and y is held to the lower water at once.
  assert.ok(Math.abs(got.first.ph - 0.055) < 1e-9, "phase by the night rate");
  assert.ok(Math.abs(got.first.x - (got.x0 + 14 * Math.sin(0.055) * 0.05)) < 1e-9, "x like a firefly");
  assert.equal(got.first.y, got.lower);
  assert.deepEqual([got.inside, got.made, got.still, got.kind], [true, 0, true, "butterfly"]);
  // By night everything is held within the lower water, at every edge.
  const held = await p.evaluate(() => {
    creatures.length = 0;
    const corners = [[W + 30, H + 30], [-30, -30]].map(([x, y]) => ({ kind: "firefly", x, y, ph: 0, life: 9, s: 1 }));
    creatures.push(...corners);
    updateCreatures(0.05);
    return { got: corners.map((c) => [c.x, c.y]), want: [[W - 4, H - SAND_H - 8], [4, 0.35 * H]] };
  });
  assert.deepEqual(held.got, held.want);
  await close();
});

test("by day a creature drifts steadily to the right, unclamped", async () => {
  const { p, close } = await openPond();
  const got = await p.evaluate(() => {
    creatures.length = 0;
    const b = { kind: "firefly", x: W - 2, y: 0.05 * H, ph: 0, life: 30, s: 0.5 };
    creatures.push(b);
    Math.random = () => 0.99; // nothing new is made
    updateCreatures(0.05);
    return { x: b.x, y: b.y, W };
  });
  assert.ok(Math.abs(got.x - (got.W - 2 + 5 * 15.36 * 0.05)) < 1e-9);
  assert.ok(got.x > got.W - 4, "not held inside the window");
  await close();
});

test("a resize keeps the sand band, the fish and the other lists; weeds and pads are placed anew", async () => {
  const { p, close } = await openPond({ viewport: { width: 800, height: 900 } });
  const snap = () => p.evaluate(() => ({
    sand: SAND_H, W, H, canvas: [canvas.width, canvas.height], fishRef: window.__fishRef === fish[0],
    fish: fish.length, weeds: JSON.stringify(weeds), pads: JSON.stringify(pads),
    weedXs: weeds.map((w) => w.x), padXs: pads.map((q) => q.x),
  }));
  await p.evaluate(() => { window.__fishRef = fish[0]; });
  const before = await snap();
  assert.ok(Math.abs(before.sand - 0.07 * 900) < 1e-9, `band ${before.sand}`);
  await p.setViewportSize({ width: 1000, height: 450 });
  await p.waitForFunction(() => H === 450);
  const after = await snap();
  assert.equal(after.sand, before.sand, "the band keeps the height taken at start");
  assert.deepEqual(after.canvas, [1000, 450]);
  assert.deepEqual([after.fishRef, after.fish], [true, 12]);
  assert.notEqual(after.weeds, before.weeds);
  assert.notEqual(after.pads, before.pads);
  after.weedXs.forEach((x, i) => assert.ok(Math.abs(x - (i + 0.5) / 6 * 1000) <= 60, `weed ${i} at ${x}`));
  after.padXs.forEach((x) => assert.ok(x >= 60 && x <= 940, `pad at ${x}`));
  await close();
});

test("adding a koi: an empty sketch asks first; cancelling adds nothing, agreeing adds one", async () => {
  const { p, close } = await openPond();
  for (const agree of [false, true]) {
    const asked = [];
    const onDialog = async (d) => { asked.push([d.type(), d.message()]); agree ? await d.accept() : await d.dismiss(); };
    p.on("dialog", onDialog);
    await p.click("#drawBtn");
    await p.click("#addFish");
    p.off("dialog", onDialog);
    assert.deepEqual(asked, [["confirm", "画板还是空的，确定放入一条素色锦鲤吗？"]]);
    const state = await p.evaluate(() => ({ n: fish.length, open: panel.classList.contains("open") }));
    assert.deepEqual(state, agree ? { n: 13, open: false } : { n: 12, open: true });
    assert.equal(await text(p, "#fishCount"), agree ? "13" : "12");
    if (!agree) await p.click("#panelClose");
  }
  await close();
});

test("adding a drawn koi: no question, its pattern and colour, the count and the toast", async () => {
  const { p, close } = await openPond();
  p.on("dialog", (d) => { assert.fail(`unexpected dialog ${d.message()}`); });
  await p.click("#drawBtn");
  await p.click('#swatches > [data-color="#20242a"]');
  assert.deepEqual(await p.$$eval("#swatches > .on", (l) => l.map((e) => e.dataset.color)), ["#20242a"]);
  const box = await p.$eval("#sketch", (e) => e.getBoundingClientRect().toJSON());
  // A stroke from a quarter to the middle of the shown sketch, mapped to the 520 x 190 bitmap.
  await p.mouse.move(box.x + box.width / 4, box.y + box.height / 2);
  await p.mouse.down();
  await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 4 });
  await p.mouse.up();
  const ink = await p.evaluate(() => Array.from(sctx.getImageData(140, 95, 1, 1).data));
  assert.deepEqual(ink, [0x20, 0x24, 0x2a, 255], "the brush colour where the stroke ran");

  for (const n of [13, 14]) {
    if (n === 14) await p.click("#drawBtn");
    await p.click("#addFish");
    assert.equal(await text(p, "#fishCount"), String(n));
    const koi = await p.evaluate(() => {
      const f = fish[fish.length - 1];
      const px = f.texture.getContext("2d").getImageData(40, 30, 1, 1).data;
      return { style: f.style, tex: [f.texture.width, f.texture.height], y: f.y, H, len: f.len, ink: Array.from(px).slice(0, 3) };
    });
    assert.deepEqual(koi.style, { name: "自定义", body: "#f4e6d3", spot: "#20242a", accent: "#20242a" });
    assert.deepEqual(koi.tex, [160, 60]);
    assert.equal(koi.y, 0.3 * koi.H);
    assert.ok(koi.len >= 46 && koi.len <= 62);
    assert.ok(koi.ink.every((v, i) => Math.abs(v - [0x20, 0x24, 0x2a][i]) < 40), `the stroke is on the texture ${koi.ink}`);
    assert.equal(await p.$eval("#panel", (e) => e.classList.contains("open")), false);
    assert.equal(await text(p, "#toast"), "新锦鲤入塘了，看看它在哪");
    assert.equal(await p.$eval("#toast", (e) => e.classList.contains("show")), true);
    await p.clock.runFor(1000);
  }
  // The second toast replaced the first one's timer: it stays 2,200 ms from the second add.
  await p.clock.runFor(1100);
  assert.equal(await p.$eval("#toast", (e) => e.classList.contains("show")), true);
  await p.clock.runFor(200);
  assert.equal(await p.$eval("#toast", (e) => e.classList.contains("show")), false);

  // Clearing restores the guide and the question.
  let asked = 0;
  p.removeAllListeners("dialog");
  p.on("dialog", async (d) => { asked++; await d.dismiss(); });
  await p.click("#drawBtn");
  await p.click("#clearSketch");
  assert.equal(await p.evaluate(() => sctx.getImageData(140, 95, 1, 1).data[3]), 0, "the stroke is gone");
  await p.click("#addFish");
  assert.equal(asked, 1);
  assert.equal(await text(p, "#fishCount"), "14");
  await close();
});

test("screenshots by day and by night", async () => {
  const { p, errors, close } = await openPond({ viewport: { width: 1280, height: 720 } });
  await p.mouse.click(640, 300);
  await p.clock.runFor(1500);
  const day = path.join(os.tmpdir(), "pond-day.png");
  await p.screenshot({ path: day });
  await p.click("#dayNightBtn");
  await p.evaluate(() => { for (let i = 0; i < 400 && dayMix > 0; i++) step(0.05); });
  await p.clock.runFor(500);
  const night = path.join(os.tmpdir(), "pond-night.png");
  await p.screenshot({ path: night });
  // The moon's glow lights the upper right by night only.
  const glow = await p.evaluate(() => {
    drawBackground(ctx);
    const at = (x, y) => Array.from(ctx.getImageData(x * DPR, y * DPR, 1, 1).data.slice(0, 3));
    return { moon: at(0.86 * W, 0.14 * H), far: at(0.2 * W, 0.14 * H) };
  });
  assert.ok(glow.moon[0] > glow.far[0] + 20, `moon glow ${glow.moon} vs ${glow.far}`);
  assert.deepEqual(errors, []);
  await close();
});
