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
