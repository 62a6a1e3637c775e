// The pond page: its fixed structure, the first-frame report, the host's input and coverage events,
// the naming and weather-key answers, translations and outside text. Time is the page clock, stepped
// by the test, so frames run only when a test asks for them.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch, ORIGIN } from "./harness.mjs";
import { t, LANGS } from "../../dist/assets/fish-p5Xuy_30.js";

const DIST = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../dist");
const MIME = { html: "text/html", js: "text/javascript", css: "text/css", png: "image/png", jpg: "image/jpeg",
  webp: "image/webp", woff2: "application/font-woff", ico: "image/vnd.microsoft.icon" };

// The files the program carries; a page asking for anything else has a broken address.
const TABLE_KEYS = new Set(["/index.html", "/settings.html", "/naming.html", "/owmkey.html", "/pond.html",
  "/assets/fish-X_t7_R-m.css", "/assets/main-C4ktvPqU.js", "/assets/settings-_1vOmRxK.js", "/assets/fish-p5Xuy_30.js",
  "/assets/dlog-CukQ8WuG.js", "/assets/window-D4mQiB-l.js", "/assets/event-DrJ9mqYy.js", "/assets/core-CYtF6UP-.js",
  "/assets/dist-js-F8jXFdiV.js", "/pondbg_slate.webp", "/lotus-flower.webp", "/lotus-flower-var2.webp", "/lotus-leaf.webp",
  "/lotus-leaf-var1.webp", "/lotus-leaf-var2.webp", "/lotus-seedpod.webp", "/bg-thumb-shallow.jpg", "/bg-thumb-deep.jpg",
  "/bg-thumb-pebble.jpg", "/bg-thumb-slate.jpg", "/bg-thumb-cobble.jpg", "/bg-thumb-amber.jpg", "/widget-bg.jpg",
  "/app-icon.png", "/icon.ico", "/fonts/brand-zh-hans.woff2", "/fonts/brand-zh-hant-tw.woff2",
  "/fonts/brand-zh-hant-hk.woff2", "/fonts/brand-ja.woff2", "/fonts/text-kai.woff2"]);

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// A recording host: commands answer from `cfg`, the settings file lives in memory, windows and
// events are recorded in window.__calls, and window.__fire delivers a host event. `cfg.fail` names
// commands that reject with a text.
function mockHost(cfg) {
  window.__calls = [];
  if (cfg.noWebGL) {
    const get = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) { return /webgl/.test(kind) ? null : get.call(this, kind, ...rest); };
  }
  let stored = cfg.stored;
  const listeners = {};
  const record = (c) => window.__calls.push(c);
  const answer = (cmd, args) => {
    if (cfg.fail && cmd in cfg.fail) return Promise.reject(cfg.fail[cmd]);
    switch (cmd) {
      case "settings_read": return cfg.readError ? Promise.reject(cfg.readError) : Promise.resolve(stored);
      case "settings_write": stored = args.json; return Promise.resolve(null);
      case "live_fetch": {
        const which = args.url.includes("air_pollution") ? "air" : "weather";
        return cfg.fetch && cfg.fetch[which] ? Promise.resolve(cfg.fetch[which]) : Promise.reject("request failed");
      }
      case "is_occluded": case "is_audio_muted": return Promise.resolve(false);
      case "gpu_info": return Promise.resolve({ list: "", max_dedicated_mb: 0, mode: cfg.mode || "", cpu_name: "", physical_cores: 4, logical_cores: 8 });
      default: return Promise.resolve(null);
    }
  };
  window.__FINWHIRL__ = {
    invoke: (cmd, args) => { record({ kind: "invoke", cmd, args }); return answer(cmd, args); },
    event: {
      listen: (event, handler) => { (listeners[event] ||= []).push(handler); return Promise.resolve(() => {}); },
      emit: (event, payload) => { record({ kind: "emit", event, payload }); return Promise.resolve(); },
      emitTo: (label, event, payload) => { record({ kind: "emitTo", label, event, payload }); return Promise.resolve(); },
    },
    webviewWindow: {
      create: (label, options) => { record({ kind: "create", label, options }); return Promise.resolve({ label }); },
    },
    window: { getCurrent: () => ({ label: "main", close: () => Promise.resolve() }) },
  };
  window.__fire = (event, payload) => (listeners[event] || []).forEach((h) => h({ event, id: 1, payload }));
}

async function openMain({ settings = null, readError = null, fetch = null, fail = null, mode = "", noWebGL = false, viewport = { width: 800, height: 450 }, dpr = 1 } = {}) {
  const context = await browser.newContext({ viewport, deviceScaleFactor: dpr });
  const requests = [];
  await context.addInitScript(mockHost, { stored: settings === null ? null : JSON.stringify(settings), readError, fetch, fail, mode, noWebGL });
  await context.clock.install({ time: new Date("2026-07-01T10:00:00") });
  await context.route(`${ORIGIN}/**`, async (route) => {
    const pathname = decodeURIComponent(new URL(route.request().url()).pathname);
    requests.push(pathname);
    const rel = pathname.replace(/^\/+/, "") || "index.html";
    try {
      await route.fulfill({ status: 200, contentType: MIME[path.extname(rel).slice(1)] || "text/html", body: await readFile(path.join(DIST, rel)) });
    } catch {
      await route.fulfill({ status: 200, contentType: "text/html", body: await readFile(path.join(DIST, "index.html")) });
    }
  });
  const p = await context.newPage();
  const errors = [];
  p.on("pageerror", (e) => errors.push(e.message));
  await p.goto(`${ORIGIN}/index.html`);
  await p.waitForFunction(() => window.__pond !== undefined);
  // From here on the page's time moves only when a test runs it.
  await p.clock.pauseAt(new Date("2026-07-01T10:01:00"));
  await p.clock.runFor(100);
  // The scene's worker runs in real time: a question to it returns once it has taken every frame
  // the page sent so far (what it reports back is then waiting for the page's next frame).
  await p.evaluate(() => window.__pond.frames());
  return { p, requests, errors, close: () => context.close() };
}

const calls = (p) => p.evaluate(() => window.__calls);
const invokes = async (p, cmd) => (await calls(p)).filter((c) => c.kind === "invoke" && c.cmd === cmd);
const fire = (p, event, payload) => p.evaluate(([e, v]) => window.__fire(e, v), [event, payload]);
const fish = (p) => p.evaluate(() => window.__pond.fish());

// A screen point (host coordinates, physical pixels) for a page point.
const toScreen = (x, y, dpr = 1) => [Math.round(x * dpr - 8), Math.round(y * dpr - 8)];

// A fish that no other fish overlaps, so a point on it names this fish alone. The fish start at
// random places, so a crowded pond may have none at first: let them swim (page time) and look again.
async function loneFish(p) {
  for (let tries = 0; tries < 20; tries++) {
    const all = await fish(p);
    const k = all.find((a) => a.x > 40 && a.y > 40 && all.every((b) => b === a || Math.hypot(a.x - b.x, a.y - b.y) > (a.len + b.len) * 0.6));
    if (k) return k;
    await p.clock.runFor(500);
  }
  assert.fail("some fish swims alone");
}

// How many colours the pond shows on screen (the page as the browser presents it, sampled): the scene
// is drawn in a worker, so only what reaches the screen tells that it draws.
async function shownColours(p) {
  const png = (await p.screenshot()).toString("base64");
  return p.evaluate(async (b64) => {
    const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
    const c = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = c.getContext("2d");
    g.drawImage(bitmap, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const seen = new Set();
    for (let i = 0; i < d.length; i += 4 * 997) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
    return seen.size;
  }, png);
}

// A page point that no fish covers, away from the edges.
async function openWater(p) {
  return p.evaluate(async () => {
    const all = await window.__pond.fish();
    const { width, height } = window.__pond.size;
    for (let y = 120; y < height - 120; y += 20) {
      for (let x = 120; x < width - 120; x += 20) {
        if (all.every((k) => Math.hypot(k.x - x, k.y - y) > k.len * 0.7 + 10)) return [x, y];
      }
    }
    return null;
  });
}

test("served structure: ids in order, keys, roles, loads", async () => {
  const { p, requests, errors, close } = await openMain();
  const html = await readFile(path.join(DIST, "index.html"), "utf8");
  assert.match(html, /<html lang="zh-CN">/);
  assert.match(html, /<meta charset="UTF-8"/);
  assert.match(html, /<meta name="viewport" content="width=device-width, initial-scale=1.0"/);
  assert.match(html, /<title data-i18n="pageTitle">澜影相逢 · 桌面壁纸<\/title>/);
  assert.match(html, /<link rel="icon" type="image\/svg\+xml" href="data:image\/svg\+xml,/);
  assert.match(html, /<script type="module" crossorigin src="\/assets\/main-C4ktvPqU.js"><\/script>/);
  assert.match(html, /<link rel="modulepreload" crossorigin href="\/assets\/dlog-CukQ8WuG.js">/);
  assert.match(html, /<link rel="modulepreload" crossorigin href="\/assets\/fish-p5Xuy_30.js">/);
  assert.match(html, /<link rel="stylesheet" crossorigin href="\/assets\/fish-X_t7_R-m.css">/);

  // The texts as served are the zh-CN entries of the table the script applies.
  const servedTexts = await p.evaluate(async () => {
    const doc = new DOMParser().parseFromString(await (await fetch("/index.html")).text(), "text/html");
    return {
      keyed: [...doc.querySelectorAll("[data-i18n]")].map((e) => [e.getAttribute("data-i18n"), e.textContent]),
      sub: doc.getElementById("brandSub").textContent,
    };
  });
  assert.deepEqual(servedTexts.keyed.map(([k]) => [k, t("zh-CN", k)]), servedTexts.keyed);
  assert.equal(servedTexts.sub, "鼠标滑过鱼儿躲开，点击水面投食");
  assert.equal(servedTexts.sub, t("zh-CN", "main.brandSub"));
  const order = await p.evaluate(() => {
    const els = ["pond", "waterGL", "topbar", "nameModal", "koiTip", "toast"].map((id) => document.getElementById(id));
    return els.every((e, i) => i === 0 || (els[i - 1].compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING));
  });
  assert.equal(order, true, "the six fixed elements keep their document order");
  const facts = await p.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      pond: $("pond").tagName, water: $("waterGL").tagName, topbarClass: $("topbar").className,
      brandKey: $("topbar").querySelector("b").getAttribute("data-i18n"), sub: $("brandSub").className,
      subKey: $("brandSub").hasAttribute("data-i18n"), modalRole: $("nameModal").getAttribute("role"),
      modalAttr: $("nameModal").getAttribute("data-i18n-attr"), boxClass: $("nameModal").firstElementChild.className,
      max: $("nameInput").maxLength, auto: $("nameInput").getAttribute("autocomplete"),
      placeholder: $("nameInput").getAttribute("data-i18n-attr"),
      buttons: [...document.querySelectorAll(".namemodal-btns button")].map((b) => [b.id, b.getAttribute("data-i18n")]),
      tipRole: $("koiTip").getAttribute("role"), toast: [$("toast").getAttribute("role"), $("toast").getAttribute("aria-live")],
    };
  });
  assert.deepEqual(facts, {
    pond: "CANVAS", water: "CANVAS", topbarClass: "chip", brandKey: "brand", sub: "sub", subKey: false,
    modalRole: "dialog", modalAttr: "aria-label:nameModal.label", boxClass: "namemodal-box", max: 8, auto: "off",
    placeholder: "placeholder:nameModal.placeholder",
    buttons: [["nameCancel", "common.cancel"], ["nameConfirm", "nameModal.remember"]],
    tipRole: "tooltip", toast: ["status", "polite"],
  });
  const stray = requests.filter((r) => !TABLE_KEYS.has(r));
  assert.deepEqual(stray, [], "every request names a carried file");
  assert.deepEqual(errors, []);
  await close();
});

test("no stored settings, no WebGL, or a file that cannot be read: the pond draws and reports its first frame once", async () => {
  for (const c of [{ settings: null }, { noWebGL: true }, { readError: "settings read: Access is denied. (os error 5)" }]) {
    const { p, errors, close } = await openMain(c);
    await p.clock.runFor(500);
    assert.equal((await invokes(p, "wp_first_frame_ready")).length, 1, JSON.stringify(c));
    assert.equal((await fish(p)).length, 30, "the default fish count");
    if (c.noWebGL) assert.equal(await p.evaluate(() => window.__pond.webgl), false);
    const colours = await shownColours(p);
    assert.ok(colours > 50, `the window shows a scene, not one fill (${colours} colours)`);
    assert.deepEqual(errors, []);
    if (c.readError) {
      // Nothing may be written over a file that exists but could not be read.
      assert.equal(await p.$eval("#toast", (e) => e.textContent), t("zh-CN", "toast.settingsBroken"));
      const k = await loneFish(p);
      const [sx, sy] = toScreen(k.x, k.y);
      await fire(p, "wallpaper-input", ["down", sx, sy]);
      await fire(p, "wallpaper-input", ["up", sx, sy]);
      await fire(p, "naming-result", { text: "新名字" });
      await p.clock.runFor(100);
      assert.equal((await fish(p)).find((f) => f.id === k.id).name, "新名字", "renamed for this run");
      assert.deepEqual(await invokes(p, "settings_write"), []);
    }
    await close();
  }
});

test("at start the tray gets the stored language once, after the settings are read; a refusal changes nothing", async () => {
  for (const c of [
    { settings: { lang: "ja" }, lang: "ja" },
    { settings: { lang: "zh-HK" }, lang: "zh-HK" },
    { settings: null, lang: "zh-CN" },
    { settings: { lang: "xx" }, lang: "zh-CN" },
    { readError: "settings read: Access is denied. (os error 5)", lang: "zh-CN" },
    { settings: { lang: "en" }, fail: { set_menu_lang: "set_menu_lang: no tray" }, lang: "en" },
  ]) {
    const { p, errors, close } = await openMain(c);
    await p.clock.runFor(500);
    const all = (await calls(p)).filter((x) => x.kind === "invoke");
    const menu = all.filter((x) => x.cmd === "set_menu_lang");
    assert.deepEqual(menu.map((x) => x.args), [{ lang: c.lang }], JSON.stringify(c));
    const firstRead = all.findIndex((x) => x.cmd === "settings_read");
    assert.ok(firstRead >= 0 && firstRead < all.indexOf(menu[0]), "the stored settings are read first");
    assert.equal(await p.evaluate(() => document.documentElement.lang), c.lang);
    // A refused tray language is no reason to stop the pond.
    assert.equal((await invokes(p, "wp_first_frame_ready")).length, 1);
    assert.equal((await fish(p)).length, 30);
    assert.deepEqual(errors, []);
    await close();
  }
});

test("a changed fish count keeps the fish k0 … k(n-1), each once, with their varieties", async () => {
  const { p, close } = await openMain({ settings: { fishCount: 20 } });
  const ids = async () => (await fish(p)).map((k) => k.id).sort((a, b) => a.slice(1) - b.slice(1));
  const first = Object.fromEntries((await fish(p)).map((k) => [k.id, k.style]));
  for (const n of [12, 20, 10, 31]) {
    await p.evaluate((c) => window.__FINWHIRL__.invoke("settings_write", { json: JSON.stringify({ fishCount: c }) }), n);
    await fire(p, "settings-changed", null);
    await p.clock.runFor(50);
    assert.deepEqual(await ids(), Array.from({ length: n }, (_, i) => `k${i}`), `${n} fish`);
    for (const k of await fish(p)) if (first[k.id]) assert.equal(k.style, first[k.id], `${k.id} keeps its variety`);
  }
  await close();
});

test("the drawn fish swims with the user's painting and name; the slate floor's picture is loaded for it", async () => {
  // A 1 x 1 PNG stands for the painting.
  const texture = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  const { p, requests, errors, close } = await openMain({ settings: { fishCount: 10, bgTheme: "slate", customFish: { name: "画鱼", body: "#f1c25a", spot: "#e8603c", texture } } });
  await p.waitForFunction(async () => (await window.__pond.fish()).some((k) => k.id === "custom" && k.textured));
  const all = await fish(p);
  assert.equal(all.length, 11);
  assert.deepEqual(all.filter((k) => k.id === "custom").map((k) => [k.name, k.style, k.textured]), [["画鱼", "custom", true]]);
  assert.ok(requests.includes("/pondbg_slate.webp"), "the slate picture is asked for");
  assert.deepEqual(errors, []);
  await close();
});

test("host screen points map to the page: +8 each way, then device pixels", async () => {
  for (const { dpr, screen, page } of [
    { dpr: 1, screen: [100, 50], page: [108, 58] },
    { dpr: 1, screen: [-8, -8], page: [0, 0] },
    { dpr: 2, screen: [100, 50], page: [54, 29] },
    { dpr: 1.5, screen: [292, 142], page: [200, 100] },
  ]) {
    const { p, close } = await openMain({ dpr });
    await fire(p, "wallpaper-input", ["move", ...screen]);
    assert.deepEqual(await p.evaluate(() => window.__pond.pointer()), { x: page[0], y: page[1] }, `dpr ${dpr} at ${screen}`);
    await close();
  }
});

test("a moving pointer scares a fish away", async () => {
  const { p, close } = await openMain();
  const k = (await fish(p)).find((f) => f.x > 150 && f.x < 650 && f.y > 130 && f.y < 320);
  const px = k.x + Math.cos(k.heading) * 50;
  const py = k.y + Math.sin(k.heading) * 50;
  const before = Math.hypot(k.x - px, k.y - py);
  for (let i = 0; i < 90; i++) {
    await fire(p, "wallpaper-input", ["move", ...toScreen(px, py)]);
    await p.clock.runFor(16);
  }
  const now = (await fish(p)).find((f) => f.id === k.id);
  assert.ok(Math.hypot(now.x - px, now.y - py) > before + 20, `fled from ${before} to ${Math.hypot(now.x - px, now.y - py)}`);
  await close();
});

test("a click on the water feeds; a release over selected icons does not", async () => {
  for (const { seq, fed } of [
    { seq: ["down", "up"], fed: true },
    { seq: ["down", "up-icon"], fed: false },
    { seq: ["up"], fed: false },
    { seq: ["down", "up-icon", "up"], fed: false },
  ]) {
    const { p, close } = await openMain();
    const [x, y] = await openWater(p);
    for (const kind of seq) await fire(p, "wallpaper-input", [kind, ...toScreen(x, y)]);
    const pellets = await p.evaluate(() => window.__pond.pellets());
    assert.equal(pellets > 0, fed, `${seq.join(" ")}: ${pellets} pellets`);
    assert.deepEqual((await calls(p)).filter((c) => c.kind === "create"), [], "no window opens for a click on the water");
    await close();
  }
});

test("resting on a fish shows its name; a click asks for a new one, and only a valid answer renames it", async () => {
  for (const { answer, name } of [
    { answer: null, name: null },
    { answer: "a", name: null },
    { answer: "一二三四五六七八九", name: null },
    { answer: " \u3000小黑 ", name: "小黑" },
  ]) {
    const { p, close } = await openMain({ settings: { fishCount: 10 } });
    const k = await loneFish(p);
    const at = toScreen(k.x, k.y);
    await fire(p, "wallpaper-input", ["move", ...at]);
    assert.equal(await p.$eval("#koiTip", (e) => e.textContent), k.name);
    assert.equal(await p.$eval("#koiTip", (e) => e.classList.contains("show")), true);
    await fire(p, "wallpaper-input", ["down", ...at]);
    await fire(p, "wallpaper-input", ["up", ...at]);
    await p.clock.runFor(16);
    const created = (await calls(p)).filter((c) => c.kind === "create");
    assert.equal(created.length, 1);
    assert.equal(created[0].label, "naming");
    assert.equal(created[0].options.url, `naming.html?lang=zh-CN&cur=${encodeURIComponent(k.name)}&min=2&max=8`);
    assert.equal(await p.evaluate(() => window.__pond.pellets()), 0, "a click on a fish is no feeding");
    await fire(p, "naming-result", { text: answer });
    await p.clock.runFor(100);
    const after = (await fish(p)).find((f) => f.id === k.id);
    assert.equal(after.name, name ?? k.name, `answer ${JSON.stringify(answer)}`);
    const writes = await invokes(p, "settings_write");
    if (name === null) assert.deepEqual(writes, []);
    else assert.equal(JSON.parse(writes.at(-1).args.json).koi[k.id].name, name);
    await close();
  }
});

test("while covered the pond stops drawing; while muted it is silent", async () => {
  const { p, close } = await openMain({ settings: { sound: "fx", soundLevel: 80 } });
  const frames = () => p.evaluate(() => window.__pond.frames());
  const gain = () => p.evaluate(() => window.__pond.gain);
  await p.clock.runFor(200);
  await fire(p, "wallpaper-occluded", true);
  const stopped = await frames();
  await p.clock.runFor(1000);
  assert.deepEqual(await frames(), stopped, "no step and no drawing while occluded");
  await fire(p, "wallpaper-occluded", false);
  await p.clock.runFor(500);
  const resumed = await frames();
  // The scene steps through every page frame; it draws as often as its worker keeps up.
  assert.ok(resumed.steps > stopped.steps + 10, `stepping resumes: ${JSON.stringify([stopped, resumed])}`);
  assert.ok(resumed.drawn > stopped.drawn, "drawing resumes");

  assert.ok((await gain()) > 0);
  await fire(p, "wallpaper-audio-mute", true);
  assert.equal(await gain(), 0);
  await fire(p, "wallpaper-audio-mute", false);
  assert.ok((await gain()) > 0);
  await close();
});

test("the scene's worker steps through every page frame and keeps the page's time, however often it draws", async () => {
  const { p, close } = await openMain();
  const frames = () => p.evaluate(() => window.__pond.frames());
  const before = await frames();
  // A second of page frames at once: the worker takes them in batches, a step for each.
  await p.clock.runFor(1000);
  const after = await frames();
  const steps = after.steps - before.steps;
  assert.ok(steps >= 58 && steps <= 63, `${steps} steps in a second of page frames`);
  assert.ok(Math.abs(after.t - before.t - 1) < 0.05, `scene clock moved ${after.t - before.t} s`);
  assert.ok(after.drawn > before.drawn && after.drawn - before.drawn <= steps, `drew ${after.drawn - before.drawn} of ${steps}`);
  await close();
});

test("lotus pads sway as the pond runs, never beyond 0.08 rad, and keep their places", async () => {
  const { p, close } = await openMain({});
  const pads = () => p.evaluate(() => window.__pond.pads());
  await p.clock.runFor(500);
  const before = await pads();
  assert.ok(before.length >= 4, `${before.length} pads`);
  const seen = before.map((d) => [d.turn, d.turn]);
  for (let i = 0; i < 8; i++) {
    await p.clock.runFor(1000);
    (await pads()).forEach((d, j) => { seen[j][0] = Math.min(seen[j][0], d.turn); seen[j][1] = Math.max(seen[j][1], d.turn); });
  }
  const after = await pads();
  assert.deepEqual(after.map((d) => [d.x, d.y]), before.map((d) => [d.x, d.y]));
  for (const [lo, hi] of seen) assert.ok(lo >= -0.0801 && hi <= 0.0801, `turn ${lo}…${hi}`);
  // Over 8 s every pad is somewhere on its minute-long swing; the ones near its middle turn visibly.
  const moved = seen.map(([lo, hi]) => hi - lo);
  assert.ok(Math.max(...moved) >= 0.02, `largest swing in 8 s: ${Math.max(...moved)}`);
  await close();
});

test("translation: every keyed element, the title and the script-written texts follow the language", async () => {
  const { p, close } = await openMain();
  const expected = (lang) => p.evaluate(() => [...document.querySelectorAll("[data-i18n]")].map((e) => e.getAttribute("data-i18n")))
    .then((keys) => keys.map((k) => t(lang, k)));
  for (const lang of ["en", ...LANGS]) {
    await p.evaluate(([l]) => window.__FINWHIRL__.invoke("settings_write", { json: JSON.stringify({ lang: l }) }), [lang]);
    await fire(p, "settings-changed", null);
    await p.clock.runFor(50);
    const seen = await p.evaluate(() => ({
      lang: document.documentElement.lang,
      title: document.title,
      texts: [...document.querySelectorAll("[data-i18n]")].map((e) => e.textContent),
      aria: document.getElementById("nameModal").getAttribute("aria-label"),
      placeholder: document.getElementById("nameInput").getAttribute("placeholder"),
      sub: document.getElementById("brandSub").textContent,
      dn: document.querySelector("#dayNight .dnlabel").textContent,
      dnKeyed: document.querySelector("#dayNight").querySelectorAll("[data-i18n]").length,
    }));
    assert.deepEqual(seen, {
      lang, title: t(lang, "pageTitle"), texts: await expected(lang), aria: t(lang, "nameModal.label"),
      placeholder: t(lang, "nameModal.placeholder"), sub: t(lang, "main.brandSub"), dn: t(lang, "dn.day"), dnKeyed: 0,
    }, lang);
  }
  await close();
});

test("night mode marks the body; day mode does not", async () => {
  for (const { dayMode, night } of [{ dayMode: "night", night: "1" }, { dayMode: "day", night: null }]) {
    const { p, close } = await openMain({ settings: { dayMode } });
    assert.equal(await p.evaluate(() => document.body.getAttribute("data-night")), night);
    await close();
  }
});

test("live weather: outside text is shown as text, and the key stays out of the log", async () => {
  const key = "SECRET-key/42";
  const body = JSON.stringify({
    name: "<b id=city>Hang</b>zhou", coord: { lat: 30.29, lon: 120.16 },
    main: { temp: 21.6, feels_like: 20.1, temp_min: 18.2, temp_max: 24.9, humidity: 64 },
    weather: [{ id: 500, description: "<img src=x onerror=\"window.__owned=1\">light rain" }],
  });
  for (const widgetStyle of ["planA", "planB", "planC", "planE"]) {
    const { p, close } = await openMain({
      settings: { weatherMode: "live", owmKey: key, city: "Hang zhou&x=1", widgetStyle },
      fetch: { weather: { status: 200, body }, air: { status: 200, body: JSON.stringify({ list: [{ main: { aqi: 3 } }] }) } },
    });
    await p.clock.runFor(100);
    const w = await p.evaluate(() => {
      const el = document.getElementById("weatherWidget");
      return { cls: el.className, text: el.textContent, tags: [...el.querySelectorAll("*")].map((e) => e.tagName.toLowerCase()),
        aqi: [...el.querySelectorAll(".aqi-dot")].map((d) => d.getAttribute("data-aqi")), owned: window.__owned ?? null };
    });
    assert.equal(w.cls, widgetStyle);
    assert.equal(w.owned, null);
    assert.ok(!w.tags.includes("img") && !w.tags.includes("b"), `${widgetStyle}: ${w.tags}`);
    if (widgetStyle === "planE") assert.match(w.text, new RegExp(t("zh-CN", "weather.rain")));
    else assert.ok(w.text.includes("<img src=x"), `${widgetStyle} shows the description as text: ${w.text}`);
    assert.deepEqual(w.aqi, ["3"]);
    const [weather, air] = await invokes(p, "live_fetch");
    assert.equal(weather.args.url,
      "https://api.openweathermap.org/data/2.5/weather?q=Hang%20zhou%26x%3D1&units=metric&lang=zh_cn&appid=SECRET-key%2F42");
    assert.equal(air.args.url, "https://api.openweathermap.org/data/2.5/air_pollution?lat=30.29&lon=120.16&appid=SECRET-key%2F42");
    await p.clock.runFor(1600);
    const logged = (await invokes(p, "diag_log")).flatMap((c) => c.args.lines);
    assert.ok(logged.length > 0);
    assert.ok(logged.every((l) => !l.includes("SECRET") && /^[IWE]\|/.test(l)), logged.join("\n"));
    await close();
  }
});

test("the weather-key answer: null keeps the key, empty text removes it, a key is stored trimmed", async () => {
  for (const { answer, stored } of [
    { answer: null, stored: undefined },
    { answer: "", stored: "" },
    { answer: "  abc123  ", stored: "abc123" },
  ]) {
    const { p, close } = await openMain({ settings: { weatherMode: "live", owmKey: "old" }, fetch: { weather: { status: 401, body: "{}" } } });
    await fire(p, "owmkey-result", { text: answer });
    await p.clock.runFor(100);
    const writes = await invokes(p, "settings_write");
    assert.equal(writes.length ? JSON.parse(writes.at(-1).args.json).owmKey : undefined, stored, JSON.stringify(answer));
    // An open settings window hears of each stored change, so it shows the key without reopening.
    const told = (await calls(p)).filter((c) => c.kind === "emitTo" && c.label === "settings" && c.event === "settings-changed");
    assert.equal(told.length, writes.length, JSON.stringify(answer));
    await close();
  }
});

test("a click on the weather widget opens the key window with the language and the current key", async () => {
  const { p, close } = await openMain({ settings: { weatherMode: "live", owmKey: "", lang: "ja", widgetStyle: "planA" } });
  await p.addStyleTag({ content: "#weatherWidget{position:fixed;top:22px;right:24px;width:120px;height:60px}" });
  const [x, y] = await p.$eval("#weatherWidget", (e) => { const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; });
  assert.equal(await p.$eval("#weatherWidget", (e) => e.textContent), t("ja", "widget.noKey"));
  await fire(p, "wallpaper-input", ["down", ...toScreen(x, y)]);
  await fire(p, "wallpaper-input", ["up", ...toScreen(x, y)]);
  const created = (await calls(p)).filter((c) => c.kind === "create");
  assert.deepEqual(created.map((c) => [c.label, c.options.url]), [["owmkey", "owmkey.html?lang=ja&cur="]]);
  await close();
});

test("the performance choice: low draws fewer fish at one pixel per page pixel, high draws them all", async () => {
  for (const { mode, fishCount, dpr, fish: count, scale } of [
    { mode: "low", fishCount: 50, dpr: 2, fish: 20, scale: 1 },
    { mode: "low", fishCount: 12, dpr: 1, fish: 12, scale: 1 },
    { mode: "high", fishCount: 50, dpr: 2, fish: 50, scale: 2 },
    { mode: "", fishCount: 40, dpr: 1, fish: 40, scale: 1 },
  ]) {
    const { p, close } = await openMain({ settings: { fishCount }, mode, dpr });
    assert.equal((await fish(p)).length, count, `${mode || "none"} with ${fishCount}`);
    assert.equal(await p.evaluate(() => window.__pond.size.dpr), scale);
    await close();
  }
});

test("slow frames cost the water light, smaller first, then all of it, and never a fish", async () => {
  const { p, close } = await openMain({ settings: { fishCount: 30 } });
  const state = () => p.evaluate(async () => [window.__pond.water, (await window.__pond.fish()).length, document.getElementById("waterGL").hidden]);
  assert.deepEqual(await state(), ["webgl 0.5", 30, false]);
  const seen = [];
  // Frames 100 ms apart in page time, for 20 s.
  for (let i = 0; i < 200; i++) {
    await p.clock.fastForward(100);
    const [water, count] = await state();
    if (seen.at(-1) !== water) seen.push(water);
    assert.equal(count, 30, "the fish count stays the user's");
  }
  assert.deepEqual(seen, ["webgl 0.5", "webgl 0.25", "off"]);
  assert.equal((await state())[2], true, "the water layer is hidden once off");
  await close();
});
