// The settings window: its fixed structure, the four views by menu, address and host event, every
// control's host command, host errors shown to the user, outside text kept as text, translations.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch, openPage, ORIGIN } from "./harness.mjs";
import { t, KOI_STYLES } from "../../dist/assets/fish-p5Xuy_30.js";

const DIST = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../dist");
const MIME = { html: "text/html", js: "text/javascript", css: "text/css", png: "image/png", jpg: "image/jpeg",
  webp: "image/webp", woff2: "application/font-woff" };

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// A recording host. The settings file and the backups live in memory; `cfg.fail` names commands that
// reject with a text; `cfg.replies` answers the rest; window.__fire delivers a host event.
function mockHost(cfg) {
  window.__calls = [];
  window.__loads = (Number(sessionStorage.getItem("loads")) || 0) + 1;
  sessionStorage.setItem("loads", String(window.__loads));
  let stored = cfg.stored;
  const backups = Object.assign({}, cfg.backups);
  const listeners = {};
  const record = (c) => window.__calls.push(c);
  const answer = (cmd, args) => {
    if (cfg.fail && cmd in cfg.fail) return Promise.reject(cfg.fail[cmd]);
    if (cfg.replies && cmd in cfg.replies) return Promise.resolve(cfg.replies[cmd]);
    switch (cmd) {
      case "settings_read": return Promise.resolve(stored);
      case "settings_write": stored = args.json; return Promise.resolve(null);
      case "pond_backup_save": backups[args.name] = args.json; return Promise.resolve(`/docs/backup/${args.name}.pond`);
      case "pond_backup_list": return Promise.resolve(Object.keys(backups).sort().reverse().map((n) => `${n}.pond`));
      case "pond_backup_read": return args.name in backups ? Promise.resolve(backups[args.name]) : Promise.reject("not found (os error 2)");
      case "is_autostart": return Promise.resolve(false);
      case "asset_batch_get": return Promise.resolve({ running: false, done: 0, total: 0, current: "", at_ms: 0 });
      default: return Promise.resolve(null);
    }
  };
  window.__stored = () => stored;
  window.__FINWHIRL__ = {
    invoke: (cmd, args) => { record({ kind: "invoke", cmd, args }); return answer(cmd, args); },
    event: {
      listen: (event, handler) => { (listeners[event] ||= []).push(handler); return Promise.resolve(() => {}); },
      emit: (event, payload) => { record({ kind: "emit", event, payload }); return Promise.resolve(); },
      emitTo: (label, event, payload) => { record({ kind: "emitTo", label, event, payload }); return Promise.resolve(); },
    },
    app: { getVersion: () => Promise.resolve("0.2.26"), getName: () => Promise.resolve("澜影相逢") },
    opener: { openUrl: (url) => { record({ kind: "open", url }); return Promise.resolve(); } },
    window: { getCurrent: () => ({ label: "settings", close: () => Promise.resolve() }) },
  };
  window.__fire = (event, payload) => (listeners[event] || []).forEach((h) => h({ event, id: 1, payload }));
}

async function openSettings({ view = "settings", settings = null, stored, fail = null, replies = null, backups = null,
  viewport = { width: 680, height: 720 } } = {}) {
  const context = await browser.newContext({ viewport });
  const text = stored !== undefined ? stored : settings === null ? null : JSON.stringify(settings);
  await context.addInitScript(mockHost, { stored: text, fail, replies, backups });
  await context.clock.install({ time: new Date("2026-07-01T10:00:00") });
  await context.route(`${ORIGIN}/**`, async (route) => {
    const rel = decodeURIComponent(new URL(route.request().url()).pathname).replace(/^\/+/, "") || "index.html";
    try {
      await route.fulfill({ status: 200, contentType: MIME[path.extname(rel).slice(1)] || "text/html", body: await readFile(path.join(DIST, rel)) });
    } catch {
      await route.fulfill({ status: 404, body: "" });
    }
  });
  const p = await context.newPage();
  const errors = [];
  p.on("pageerror", (e) => errors.push(e.message));
  await p.goto(`${ORIGIN}/settings.html?view=${view}`);
  await p.waitForFunction(() => window.__settingsReady === true);
  return { p, errors, close: () => context.close() };
}

const calls = (p) => p.evaluate(() => window.__calls);
const invokes = async (p, cmd) => (await calls(p)).filter((c) => c.kind === "invoke" && c.cmd === cmd);
const stored = async (p) => JSON.parse(await p.evaluate(() => window.__stored()));
const text = (p, sel) => p.locator(sel).textContent();
// A text of the page's own table (the shared table plus the keys the settings bundle adds to it).
const tp = (p, lang, key, fields) => p.evaluate(async ([l, k, f]) => (await import("/assets/fish-p5Xuy_30.js")).t(l, k, f ?? undefined), [lang, key, fields ?? null]);
const shownView = (p) => p.evaluate(() => [...document.querySelectorAll(".setview")].filter((v) => !v.hidden).map((v) => v.id));
const onMenu = (p) => p.evaluate(() => [...document.querySelectorAll(".setmenu-item.on")].map((m) => m.id));
// The page answers commands asynchronously; wait for a condition in the page instead of a time.
const until = (p, fn, arg) => p.waitForFunction(fn, arg, { timeout: 5000 });

test("served structure: loads, panel, menu, views, rows, dialogs", async () => {
  const html = await readFile(path.join(DIST, "settings.html"), "utf8");
  for (const re of [/<html lang="zh-CN">/, /<title data-i18n="pageTitleSettings">澜影相逢 · 设置<\/title>/,
    /<script type="module" crossorigin src="\/assets\/settings-_1vOmRxK.js"><\/script>/,
    /<link rel="modulepreload" crossorigin href="\/assets\/dlog-CukQ8WuG.js">/,
    /<link rel="modulepreload" crossorigin href="\/assets\/fish-p5Xuy_30.js">/,
    /<link rel="stylesheet" crossorigin href="\/assets\/fish-X_t7_R-m.css">/, /<body class="setwin">/,
    /<link rel="icon" type="image\/svg\+xml" href="data:image\/svg\+xml,/]) assert.match(html, re);
  // As served, before any script: parse the file itself.
  const { p, errors, close } = await openSettings();
  const served = await p.evaluate((src) => {
    const d = new DOMParser().parseFromString(src, "text/html");
    const $ = (id) => d.getElementById(id);
    const seg = (id, attr) => [...$(id).querySelectorAll(`[data-${attr}]`)].map((b) => [b.dataset[attr], b.getAttribute("data-i18n"), b.textContent.trim(), b.classList.contains("on")]);
    return {
      panel: [$("settingsPanel").getAttribute("role"), $("settingsPanel").getAttribute("data-i18n-attr")],
      head: [d.querySelector(".phead .ptitle-main").getAttribute("data-i18n"), d.querySelector(".phead .ptitle-sub").textContent],
      menu: [...d.querySelectorAll(".setmenu .setmenu-item")].map((m) => [m.id, m.getAttribute("data-i18n"), m.textContent, m.classList.contains("on")]),
      views: [...d.querySelectorAll(".setcontent > .setview")].map((v) => [v.id, v.hidden]),
      day: seg("dayModeSeg", "mode"), season: seg("seasonSeg", "season"), glint: seg("glintSeg", "g"),
      wmode: seg("weatherModeSeg", "wmode"), w: seg("weatherTypeSeg", "w"), sound: seg("soundSeg", "smode"),
      wstyle: seg("widgetPick", "wstyle"),
      themes: [...$("bgThemeGrid").querySelectorAll("button")].map((b) => [b.dataset.btheme, b.querySelector("img").getAttribute("src"), b.querySelector("img").getAttribute("data-i18n-attr"), b.classList.contains("on")]),
      fish: [$("fishCountRange").min, $("fishCountRange").max, $("fishCountRange").step, $("fishCountRange").value, $("fishCountVal").textContent, $("fishCapNote").hidden],
      vol: [$("soundLevelRange").min, $("soundLevelRange").max, $("soundLevelRange").step, $("soundLevelVal").textContent, $("soundLevelRow").hidden],
      toggles: ["waterFxToggle", "egretToggle", "autostartToggle"].map((id) => [$(id).className, $(id).textContent]),
      hiddenAsServed: ["assetPrep", "liveExtra", "backupRow"].map((id) => $(id).hidden),
      dd: [$("langDDBtn").getAttribute("aria-haspopup"), $("langDDBtn").getAttribute("aria-expanded"), $("langDDMenu").getAttribute("role"), $("langDDMenu").children.length, $("langDDCur").textContent],
      link: [$("owmGetKeyLink").target, $("owmGetKeyLink").rel, $("owmGetKeyLink").getAttribute("href").startsWith("https://")],
      sketch: [$("sketch").width, $("sketch").height],
      maxlen: [$("keyInput").maxLength, $("nameInput").maxLength, $("koiName").maxLength],
      key: [$("keyInput").getAttribute("spellcheck"), $("keyInput").getAttribute("autocomplete"), $("keyModal").getAttribute("role")],
      version: $("appVersion").textContent, myListSub: $("myListSub").textContent,
      toast: [$("toast").getAttribute("role"), $("toast").getAttribute("aria-live")],
    };
  }, html);
  assert.deepEqual(served.panel, ["dialog", "aria-label:settings.panelLabel"]);
  assert.deepEqual(served.head, ["brand", "设置"]);
  assert.deepEqual(served.menu, [["setMenuSettings", "menu.settings", "设置", true], ["setMenuDraw", "menu.draw", "画条鱼", false],
    ["setMenuMyFish", "menu.myFish", "亲密鱼", false], ["setMenuAbout", "menu.about", "关于", false]]);
  assert.deepEqual(served.views, [["setViewSettings", false], ["panel", true], ["setViewMyFish", true], ["setViewAbout", true]]);
  assert.deepEqual(served.day.map((b) => b.slice(0, 3)), [["auto", "settings.dayMode.auto", "跟随昼夜"], ["day", "settings.dayMode.day", "白天"], ["night", "settings.dayMode.night", "夜晚"]]);
  assert.deepEqual(served.season.map((b) => b[0]), ["auto", "spring", "summer", "autumn", "winter"]);
  assert.deepEqual(served.wmode.map((b) => b[0]), ["off", "manual", "random", "live"]);
  assert.deepEqual(served.w.map((b) => b.slice(0, 2)), ["clear", "cloudy", "overcast", "fog", "rain", "snow"].map((k) => [k, `weather.${k}`]));
  assert.deepEqual(served.wstyle.map((b) => [b[0], b[3]]), [["planA", false], ["planB", false], ["planC", false], ["planE", true]]);
  // One chosen button per group as served, and none in the weather kind.
  for (const [name, group, chosen] of [["day", served.day, "auto"], ["season", served.season, "auto"], ["glint", served.glint, "off"],
    ["wmode", served.wmode, "off"], ["sound", served.sound, "off"], ["w", served.w, null]]) {
    assert.deepEqual(group.filter((b) => b[3]).map((b) => b[0]), chosen ? [chosen] : [], name);
  }
  assert.deepEqual(served.themes.map((r) => r[0]), ["shallow", "pebble", "deep", "slate", "cobble", "amber"]);
  assert.ok(served.themes.every(([v, src, alt, on]) => src === `/bg-thumb-${v}.jpg` && alt === `alt:bg.${v}` && on === (v === "shallow")));
  assert.deepEqual(served.fish, ["10", "50", "1", "30", "30", true]);
  assert.deepEqual(served.vol, ["0", "100", "5", "60", true]);
  assert.deepEqual(served.toggles, [["togglesw", "开"], ["togglesw", "开"], ["togglesw off", "关"]]);
  assert.deepEqual(served.hiddenAsServed, [true, true, true]);
  assert.deepEqual(served.dd, ["listbox", "false", "listbox", 0, ""]);
  assert.deepEqual(served.link, ["_blank", "noopener", true]);
  assert.deepEqual(served.sketch, [440, 157]);
  assert.deepEqual(served.maxlen, [64, 8, 16]);
  assert.deepEqual(served.key, ["false", "off", "dialog"]);
  assert.equal(served.version, "-");
  assert.equal(served.myListSub, "0 条自定义锦鲤 · 删除后将同时从鱼池移除");
  assert.deepEqual(served.toast, ["status", "polite"]);
  assert.deepEqual(errors, []);
  await close();
});

test("no stored settings: controls show the served states, autostart what the host reports", async () => {
  for (const autostart of [false, true]) {
    const { p, close } = await openSettings({ settings: { waterFx: false }, replies: { is_autostart: autostart } });
    // Stored settings apply, except that autostart always follows the host.
    assert.equal(await text(p, "#waterFxToggle"), "关");
    assert.equal(await text(p, "#autostartToggle"), autostart ? "开" : "关");
    assert.equal(await p.locator("#autostartToggle").evaluate((b) => b.classList.contains("off")), !autostart);
    await close();
  }
  const { p, close } = await openSettings();
  const state = await p.evaluate(() => {
    const on = (id, attr) => [...document.querySelectorAll(`#${id} .on`)].map((b) => b.dataset[attr]);
    const $ = (id) => document.getElementById(id);
    return {
      day: on("dayModeSeg", "mode"), season: on("seasonSeg", "season"), theme: on("bgThemeGrid", "btheme"),
      glint: on("glintSeg", "g"), wmode: on("weatherModeSeg", "wmode"), w: on("weatherTypeSeg", "w"),
      wstyle: on("widgetPick", "wstyle"), sound: on("soundSeg", "smode"),
      fish: [$("fishCountRange").value, $("fishCountVal").textContent], vol: $("soundLevelVal").textContent,
      volRow: $("soundLevelRow").hidden, live: $("liveExtra").hidden,
      fx: [$("waterFxToggle").textContent, $("egretToggle").textContent],
      hint: $("dayModeHint").textContent, lang: $("langDDCur").textContent, items: $("langDDMenu").children.length,
    };
  });
  assert.deepEqual(state, {
    day: ["auto"], season: ["auto"], theme: ["shallow"], glint: ["off"], wmode: ["off"], w: [], wstyle: ["planE"],
    sound: ["off"], fish: ["30", "30"], vol: "60", volRow: true, live: true, fx: ["开", "开"],
    hint: await tp(p, "zh-CN", "settings.dayMode.hint.auto"), lang: "简体中文", items: 6,
  });
  // Nothing was written just for opening the window.
  assert.equal((await invokes(p, "settings_write")).length, 0);
  await close();
});

test("views: the address, the menu and the host's event show one view, without a reload", async () => {
  const cases = [["settings", "setViewSettings", "setMenuSettings"], ["about", "setViewAbout", "setMenuAbout"],
    ["draw", "panel", "setMenuDraw"], ["myfish", "setViewMyFish", "setMenuMyFish"],
    // A name the page does not know, even one shaped to break the address, shows the settings view.
    ["x%26y%23z", "setViewSettings", "setMenuSettings"], ["%3Cimg%20src%3Dx%3E", "setViewSettings", "setMenuSettings"]];
  for (const [view, id, menu] of cases) {
    const { p, close } = await openSettings({ view });
    assert.deepEqual(await shownView(p), [id], view);
    assert.deepEqual(await onMenu(p), [menu], view);
    await close();
  }
  const { p, close } = await openSettings({ view: "about" });
  const menu = [["#setMenuDraw", "panel"], ["#setMenuMyFish", "setViewMyFish"], ["#setMenuAbout", "setViewAbout"], ["#setMenuSettings", "setViewSettings"]];
  for (const [sel, id] of menu) {
    await p.click(sel);
    assert.deepEqual(await shownView(p), [id], sel);
    assert.deepEqual(await onMenu(p), [sel.slice(1)], sel);
  }
  for (const [name, id] of [["about", "setViewAbout"], ["settings", "setViewSettings"], ["draw", "panel"], ["nonsense", "setViewSettings"]]) {
    await p.evaluate((v) => window.__fire("settings-show-view", v), name);
    assert.deepEqual(await shownView(p), [id], name);
  }
  assert.equal(await p.evaluate(() => window.__loads), 1, "the page was not reloaded");
  await close();
});

test("each settings control writes its setting and tells the pond", async () => {
  const { p, close } = await openSettings();
  // Control, then the setting it changes and the value it must store.
  const rows = [
    ["#dayModeSeg [data-mode=night]", "dayMode", "night"], ["#seasonSeg [data-season=winter]", "season", "winter"],
    ["#bgThemeGrid [data-btheme=amber]", "bgTheme", "amber"], ["#glintSeg [data-g=glint]", "glint", "glint"],
    ["#waterFxToggle", "waterFx", false], ["#egretToggle", "egret", false],
    ["#weatherModeSeg [data-wmode=manual]", "weatherMode", "manual"], ["#weatherTypeSeg [data-w=rain]", "weatherType", "rain"],
    ["#soundSeg [data-smode=music]", "sound", "music"], ["#weatherModeSeg [data-wmode=live]", "weatherMode", "live"],
    ["#widgetPick [data-wstyle=planB]", "widgetStyle", "planB"],
  ];
  for (const [sel, key, value] of rows) {
    const before = (await invokes(p, "settings_write")).length;
    await p.click(sel);
    await until(p, (n) => window.__calls.filter((c) => c.cmd === "settings_write").length > n, before);
    assert.deepEqual((await stored(p))[key], value, sel);
  }
  assert.equal(await text(p, "#dayModeHint"), await tp(p, "zh-CN", "settings.dayMode.hint.night"));
  assert.equal(await p.locator("#soundLevelRow").isVisible(), true, "the volume row shows once there is sound");
  assert.equal(await p.locator("#liveExtra").isVisible(), true);
  assert.equal(await p.locator("#weatherTypeSeg").evaluate((s) => s.classList.contains("disabled")), true, "kind only in manual mode");
  for (const [sel, key, value] of [["#fishCountRange", "fishCount", 45], ["#soundLevelRange", "soundLevel", 85]]) {
    await p.locator(sel).fill(String(value));
    await until(p, ([k, v]) => JSON.parse(window.__stored())[k] === v, [key, value]);
  }
  assert.equal(await text(p, "#fishCountVal"), "45");
  assert.equal(await p.locator("#fishCapNote").isVisible(), false, "the pond draws every fish asked for");
  const notices = (await calls(p)).filter((c) => c.kind === "emitTo" && c.label === "main" && c.event === "settings-changed");
  assert.equal(notices.length, (await invokes(p, "settings_write")).length);
  await close();
});

test("the fish-count caption says when the low performance mode draws fewer fish than chosen", async () => {
  for (const { mode, fishCount, shown } of [
    { mode: "low", fishCount: 30, shown: true },
    { mode: "low", fishCount: 20, shown: false },
    { mode: "", fishCount: 50, shown: false },
    { mode: "high", fishCount: 50, shown: false },
  ]) {
    const { p, close } = await openSettings({ settings: { fishCount }, replies: { gpu_info: { list: "", max_dedicated_mb: 0, mode, cpu_name: "", physical_cores: 4, logical_cores: 8 } } });
    assert.equal(await p.locator("#fishCapNote").isVisible(), shown, `${mode || "none"} with ${fishCount}`);
    if (shown) assert.equal(await text(p, "#fishCapNote"), "低配模式下鱼池最多显示 20 条");
    await close();
  }
});

test("a write keeps what the pond stored meanwhile, and a failed write shows the error and the old state", async () => {
  const { p, close } = await openSettings({ settings: { koi: { k3: { name: "阿福", fed: 7 } } } });
  await p.click("#seasonSeg [data-season=summer]");
  await until(p, () => JSON.parse(window.__stored()).season === "summer");
  assert.deepEqual((await stored(p)).koi, { k3: { name: "阿福", fed: 7 } });
  await close();

  const broken = await openSettings({ fail: { settings_write: "settings write: Access is denied. (os error 5)" } });
  await broken.p.click("#seasonSeg [data-season=summer]");
  await until(broken.p, () => document.getElementById("toast").textContent.includes("os error 5"));
  assert.equal(await text(broken.p, "#toast"), await tp(broken.p, "zh-CN", "toast.failed", { err: "settings write: Access is denied. (os error 5)" }));
  assert.deepEqual(await broken.p.evaluate(() => [...document.querySelectorAll("#seasonSeg .on")].map((b) => b.dataset.season)), ["auto"]);
  await broken.close();
});

test("a settings file that cannot be read is never written over", async () => {
  for (const cfg of [{ fail: { settings_read: "stream did not contain valid UTF-8" } }, { stored: "[1,2]" }]) {
    const { p, close } = await openSettings(cfg);
    assert.equal(await text(p, "#toast"), await tp(p, "zh-CN", "toast.settingsBroken"));
    await p.click("#egretToggle");
    await until(p, (want) => document.getElementById("toast").textContent === want, await tp(p, "zh-CN", "toast.notSaved"));
    assert.equal((await invokes(p, "settings_write")).length, 0, JSON.stringify(cfg));
    await close();
  }
});

test("autostart: the toggle sets the opposite of its state; a refusal keeps it and is shown", async () => {
  const { p, close } = await openSettings({ replies: { is_autostart: true } });
  await p.click("#autostartToggle");
  await until(p, () => document.getElementById("autostartToggle").textContent === "关");
  assert.deepEqual((await invokes(p, "set_autostart")).map((c) => c.args), [{ enabled: false }]);
  await p.click("#autostartToggle");
  await until(p, () => document.getElementById("autostartToggle").textContent === "开");
  assert.deepEqual((await invokes(p, "set_autostart")).map((c) => c.args), [{ enabled: false }, { enabled: true }]);
  await close();

  const denied = await openSettings({ fail: { set_autostart: "Access is denied. (os error 5)" } });
  await denied.p.click("#autostartToggle");
  await until(denied.p, () => document.getElementById("toast").textContent.includes("os error 5"));
  assert.equal(await text(denied.p, "#autostartToggle"), "关");
  await denied.close();
});

test("language: the dropdown sets the page, the tray and the stored setting; keyed texts follow", async () => {
  const { p, close } = await openSettings();
  for (const lang of ["en", "ja", "zh-TW", "ko", "zh-HK"]) {
    await p.click("#langDDBtn");
    assert.equal(await p.getAttribute("#langDDBtn", "aria-expanded"), "true");
    await p.click(`#langDDMenu [data-lang="${lang}"]`);
    await until(p, (l) => window.__stored() && JSON.parse(window.__stored()).lang === l, lang);
    const seen = await p.evaluate(() => ({
      lang: document.documentElement.lang, title: document.title, expanded: document.getElementById("langDDBtn").getAttribute("aria-expanded"),
      keyed: [...document.querySelectorAll("[data-i18n]")].map((e) => [e.getAttribute("data-i18n"), e.textContent]),
      attrs: [...document.querySelectorAll("[data-i18n-attr]")].map((e) => e.getAttribute("data-i18n-attr").split(":")).map(([a, k], i) => [k, document.querySelectorAll("[data-i18n-attr]")[i].getAttribute(a)]),
      hint: document.getElementById("dayModeHint").textContent, toggle: document.getElementById("waterFxToggle").textContent,
      sub: document.getElementById("myListSub").textContent, cur: document.getElementById("langDDCur").textContent,
      on: [...document.querySelectorAll("#langDDMenu .on")].map((i) => i.dataset.lang),
    }));
    assert.equal(seen.lang, lang);
    assert.equal(seen.title, t(lang, "pageTitleSettings"));
    assert.equal(seen.expanded, "false");
    // Rule 1: every keyed element carries its key's text; rule 2: state texts are the script's.
    for (const [key, value] of seen.keyed) {
      assert.equal(value, await tp(p, lang, key), key);
      assert.notEqual(value, key, `${key} has a text`);
    }
    for (const [key, value] of seen.attrs) assert.equal(value, await tp(p, lang, key), key);
    assert.equal(seen.hint, t(lang, "settings.dayMode.hint.auto"));
    assert.equal(seen.toggle, t(lang, "common.on"));
    assert.equal(seen.sub, await tp(p, lang, "draw.myList.sub", { n: 0 }));
    assert.deepEqual(seen.on, [lang]);
  }
  // Once at load (the host forgets the tray's language between starts), then once per choice.
  assert.deepEqual((await invokes(p, "set_menu_lang")).map((c) => c.args), [{ lang: "zh-CN" }, { lang: "en" }, { lang: "ja" }, { lang: "zh-TW" }, { lang: "ko" }, { lang: "zh-HK" }]);
  // Texts that depend on state carry no key, so a language change cannot overwrite them.
  const keyedState = await p.evaluate(() => ["dayModeHint", "owmKeyState", "liveStatus", "fishCountVal", "myListSub", "bodyWVal",
    "baseColorName", "waterFxToggle", "autostartToggle", "appVersion"].filter((id) => document.getElementById(id).hasAttribute("data-i18n")));
  assert.deepEqual(keyedState, []);
  await close();
});

test("backups: save, list and restore through the host; names from the host stay text", async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const backups = { [evil]: JSON.stringify({ season: "winter", fishCount: 12 }), "pond-20260101-080000": "not json" };
  const { p, close } = await openSettings({ settings: { season: "spring" }, backups });
  p.on("dialog", (d) => d.accept());
  await p.click("#backupBtn");
  await until(p, () => window.__calls.some((c) => c.cmd === "pond_backup_save"));
  const [save] = await invokes(p, "pond_backup_save");
  assert.match(save.args.name, /^pond-20260701-100\d{3}$/);
  assert.equal(JSON.parse(save.args.json).season, "spring");
  await until(p, () => document.getElementById("toast").textContent.startsWith("已备份"));

  await p.click("#restoreBtn");
  await until(p, () => document.querySelectorAll("#backupList button").length === 3);
  const names = await p.evaluate(() => [...document.querySelectorAll("#backupList button")].map((b) => [b.textContent, b.children.length]));
  assert.deepEqual(names.map((n) => n[1]), [0, 0, 0], "no markup made from a name");
  assert.ok(names.some((n) => n[0] === evil));
  assert.equal(await p.evaluate(() => document.querySelectorAll("#backupList img").length), 0);

  // A backup that holds no settings object is refused; nothing is written.
  const writes = (await invokes(p, "settings_write")).length;
  await p.locator("#backupList button", { hasText: "pond-20260101-080000" }).click();
  await until(p, (want) => document.getElementById("toast").textContent === want, await tp(p, "zh-CN", "backup.broken"));
  assert.equal((await invokes(p, "settings_write")).length, writes);

  await p.locator("#backupList button", { hasText: "onerror" }).click();
  await until(p, () => JSON.parse(window.__stored()).season === "winter");
  assert.deepEqual((await invokes(p, "pond_backup_read")).map((c) => c.args.name), ["pond-20260101-080000", evil]);
  assert.equal((await stored(p)).fishCount, 12);
  assert.equal(await text(p, "#fishCountVal"), "12");
  assert.equal(await p.evaluate(() => window.__pwned), undefined);
  await close();
});

test("backups: host errors reach the user; an empty list says so", async () => {
  const cases = [
    [{ fail: { pond_backup_save: "Access is denied. (os error 5)" } }, "#backupBtn", ["toast.failed", { err: "Access is denied. (os error 5)" }]],
    [{ fail: { pond_backup_list: "The device is not ready. (os error 21)" } }, "#restoreBtn", ["toast.failed", { err: "The device is not ready. (os error 21)" }]],
    [{}, "#restoreBtn", ["backup.none"]],
  ];
  for (const [cfg, sel, [key, fields]] of cases) {
    const { p, close } = await openSettings(cfg);
    await p.click(sel);
    await until(p, (w) => document.getElementById("toast").textContent === w, await tp(p, "zh-CN", key, fields));
    await close();
  }
});

test("weather key: the dialog stores key and city, then checks them with one live request", async () => {
  const body = JSON.stringify({ name: "<b>Hangzhou</b>", weather: [{ description: "小雨" }], main: { temp: 21.6 } });
  const { p, close } = await openSettings({ settings: { weatherMode: "live" }, replies: { live_fetch: { status: 200, body } } });
  assert.equal(await text(p, "#owmKeyState"), "未配置");
  assert.equal(await text(p, "#liveStatus"), await tp(p, "zh-CN", "settings.live.noKey"));
  // Cancel changes nothing.
  await p.click("#owmKeyBtn");
  await p.fill("#keyInput", "abc");
  await p.click("#keyCancel");
  assert.equal(await p.locator("#keyModal").evaluate((m) => m.classList.contains("open")), false);
  assert.equal((await invokes(p, "settings_write")).length, 0);

  await p.click("#owmKeyBtn");
  await p.fill("#keyInput", "  k&y=1  ");
  await p.fill("#cityInput", "Hangzhou");
  await p.click("#keyConfirm");
  await until(p, () => window.__calls.some((c) => c.cmd === "live_fetch"));
  const s = await stored(p);
  assert.deepEqual([s.owmKey, s.city], ["k&y=1", "Hangzhou"]);
  const [fetch] = await invokes(p, "live_fetch");
  const url = new URL(fetch.args.url);
  assert.equal(fetch.args.url.slice(0, 31), "https://api.openweathermap.org/");
  assert.deepEqual([url.searchParams.get("q"), url.searchParams.get("appid"), url.searchParams.get("lang")], ["Hangzhou", "k&y=1", "zh_cn"]);
  await until(p, () => document.getElementById("liveStatus").textContent.startsWith("已同步"));
  assert.equal(await text(p, "#liveStatus"), "已同步：<b>Hangzhou</b> · 小雨 · 22°");
  assert.equal(await p.locator("#liveStatus b").count(), 0, "the service's answer stays text");
  assert.equal(await text(p, "#owmKeyState"), "已配置");
  await close();
});

test("a key that the pond stored from its own key window shows at once when the pond says so", async () => {
  const { p, close } = await openSettings({ settings: { weatherMode: "live" }, replies: { live_fetch: { status: 200, body: "{}" } } });
  assert.equal(await text(p, "#owmKeyState"), "未配置");
  // The pond writes the file, then tells this window.
  await p.evaluate(() => window.__FINWHIRL__.invoke("settings_write", { json: JSON.stringify({ weatherMode: "live", owmKey: "k2" }) }));
  await p.evaluate(() => window.__fire("settings-changed", null));
  await until(p, () => document.getElementById("owmKeyState").textContent === "已配置");
  await until(p, () => window.__calls.some((c) => c.cmd === "live_fetch"));
  await close();
});

test("weather check: a refused key and a failed request are shown", async () => {
  const cases = [
    [{ replies: { live_fetch: { status: 401, body: "{}" } } }, ["settings.live.badKey", { status: 401 }]],
    [{ replies: { live_fetch: { status: 503, body: "" } } }, ["settings.live.httpError", { status: 503 }]],
    [{ fail: { live_fetch: "live_fetch: connection refused (attempt 3/3)" } }, ["settings.live.failed", { err: "live_fetch: connection refused (attempt 3/3)" }]],
  ];
  for (const [cfg, [key, fields]] of cases) {
    const { p, close } = await openSettings(Object.assign({ settings: { weatherMode: "live", owmKey: "k1" } }, cfg));
    await until(p, (w) => document.getElementById("liveStatus").textContent === w, await tp(p, "zh-CN", key, fields));
    await close();
  }
});

test("download batch: shown while it runs with its share, green at the end, then gone", async () => {
  const { p, close } = await openSettings({ replies: { asset_batch_get: { running: true, done: 3, total: 10, current: "<i>lotus</i>", at_ms: 1 } } });
  await p.clock.runFor(1100);
  await until(p, () => !document.getElementById("assetPrep").hidden);
  assert.equal(await p.evaluate(() => document.getElementById("assetPrepFill").style.width), "30%");
  assert.equal(await text(p, "#assetPrepCount"), "3/10");
  assert.equal(await p.locator("#assetPrepLabel i").count(), 0);
  await p.evaluate(() => { window.__FINWHIRL__.invoke = ((orig) => (cmd, args) => cmd === "asset_batch_get"
    ? Promise.resolve({ running: false, done: 10, total: 10, current: "", at_ms: 2 }) : orig(cmd, args))(window.__FINWHIRL__.invoke); });
  await p.clock.runFor(1100);
  await until(p, () => document.getElementById("assetPrep").classList.contains("done"));
  await p.clock.runFor(2000);
  await until(p, () => document.getElementById("assetPrep").hidden);
  await close();
});

test("draw: a stroke and add make one drawn fish; adding is off while it exists; delete asks first", async () => {
  const { p, close } = await openSettings({ view: "draw" });
  const box = await p.locator("#sketch").boundingBox();
  await p.mouse.move(box.x + box.width * 0.3, box.y + box.height * 0.5);
  await p.mouse.down();
  await p.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.45, { steps: 5 });
  await p.mouse.up();
  await p.fill("#koiName", "<b>画的</b>");
  await p.click("#addFish");
  await until(p, () => window.__stored() && JSON.parse(window.__stored()).customFish);
  const cf = (await stored(p)).customFish;
  assert.equal(cf.name, "<b>画的</b>");
  assert.match(cf.texture, /^data:image\/png;base64,/);
  assert.deepEqual([cf.bodyW, cf.tailLen, cf.body], [100, 100, "#f6f0e6"]);
  await until(p, () => document.querySelectorAll("#myListItems .myitem").length === 1);
  assert.equal(await text(p, "#myListItems .koiName"), "<b>画的</b>");
  assert.equal(await p.locator("#myListItems b").count(), 0);
  assert.equal(await text(p, "#myListSub"), await tp(p, "zh-CN", "draw.myList.sub", { n: 1 }));
  assert.equal(await p.locator("#addFish").isDisabled(), true);

  // Declined: the fish stays. Accepted: it goes, from the file too.
  const answers = [false, true];
  p.on("dialog", (d) => (answers.shift() ? d.accept() : d.dismiss()));
  await p.click("#myListItems .myitem button");
  assert.notEqual((await stored(p)).customFish, null);
  await p.click("#myListItems .myitem button");
  await until(p, () => JSON.parse(window.__stored()).customFish === null);
  await until(p, () => document.querySelectorAll("#myListItems .myitem").length === 0);
  assert.equal(await p.locator("#addFish").isDisabled(), false);
  await close();
});

test("draw: sliders and tools show their values", async () => {
  const { p, close } = await openSettings({ view: "draw" });
  const rows = [["#bodyWRange", "80", "#bodyWVal", "draw.bodyW.thin"], ["#bodyWRange", "100", "#bodyWVal", "common.standard"],
    ["#tailLenRange", "140", "#tailLenVal", "draw.tailLen.long"], ["#brushSizeRange", "16", "#brushSizeVal", "draw.brushSize.thick"],
    ["#brushAlphaRange", "30", "#brushAlphaVal", "draw.brushAlpha.light"]];
  for (const [range, value, out, key] of rows) {
    await p.locator(range).fill(value);
    assert.equal(await text(p, out), await tp(p, "zh-CN", key), `${range}=${value}`);
  }
  await p.click("#baseColors [data-base=gold]");
  assert.equal(await text(p, "#baseColorName"), await tp(p, "zh-CN", "draw.baseColor.gold"));
  await p.click("#toolEraser");
  assert.deepEqual(await p.evaluate(() => ["toolBrush", "toolEraser"].map((id) => document.getElementById(id).classList.contains("on"))), [false, true]);
  assert.equal(await p.locator("#baseColors .on").count(), 1);
  await close();
});

test("my fish: the pond's feeding shows as ranks and closeness; renaming stores a valid name only", async () => {
  const koi = { k0: { fed: 2 }, k1: { name: "<i>墨</i>", fed: 30 }, k2: { fed: 9 } };
  const { p, close } = await openSettings({ view: "myfish", settings: { fishCount: 10, koi } });
  await until(p, () => document.querySelectorAll("#feedTopBox .feedrank").length === 3);
  const top = await p.evaluate(() => [...document.querySelectorAll("#feedTopBox > div")].map((r) => [r.querySelector(".feedrank").textContent, r.querySelector(".koiName").textContent]));
  assert.deepEqual(top.map((r) => r[0]), ["1", "2", "3"]);
  assert.equal(top[0][1], "<i>墨</i>");
  assert.equal(await p.locator("#myFishItems > div").count(), 8);
  assert.equal(await p.locator("#myFishItems i").count(), 0);
  assert.equal(await text(p, "#myFishItems > div:first-child .koiMood"), await tp(p, "zh-CN", "myfish.mood.clingy"));

  await p.click("#myFishItems [data-koi=k2] button");
  assert.equal(await p.locator("#nameModal").evaluate((m) => m.classList.contains("open")), true);
  await p.fill("#nameInput", " 小 ");
  await p.click("#nameConfirm");
  assert.equal(await text(p, "#toast"), await tp(p, "zh-CN", "myfish.nameInvalid"));
  assert.equal((await invokes(p, "settings_write")).length, 0);
  await p.fill("#nameInput", "阿福");
  await p.click("#nameConfirm");
  await until(p, () => JSON.parse(window.__stored()).koi.k2.name === "阿福");
  assert.deepEqual((await stored(p)).koi.k2, { name: "阿福", fed: 9 });
  await close();
});

test("my fish: each dot has the colour of that fish's variety in the pond", async () => {
  // The eight best-fed fish are k12 … k19, so the dots show fish past the first round of varieties.
  const koi = Object.fromEntries(Array.from({ length: 8 }, (_, i) => [`k${12 + i}`, { fed: 40 - i }]));
  const settings = { fishCount: 20, koi };
  const pondPage = await openPage(browser, "index.html", { replies: { settings_read: JSON.stringify(settings) }, viewport: { width: 800, height: 450 } });
  await pondPage.waitForFunction(async () => window.__pond && (await window.__pond.fish()).length === 20);
  const inPond = Object.fromEntries((await pondPage.evaluate(() => window.__pond.fish())).map((k) => [k.id, k.style]));
  await pondPage.context().close();

  const { p, close } = await openSettings({ view: "myfish", settings });
  await until(p, () => document.querySelectorAll("#myFishItems .koiDot").length === 8);
  const dots = await p.evaluate(() => [...document.querySelectorAll("#myFishItems > div")].map((r) => [r.dataset.koi, r.querySelector(".koiDot").getAttribute("style")]));
  assert.deepEqual(dots.map(([id]) => id), Object.keys(koi));
  for (const [id, style] of dots) {
    const variety = KOI_STYLES.find((s) => s.id === inPond[id]);
    assert.ok(variety, `${id} swims in the pond as a known variety (${inPond[id]})`);
    assert.equal(style, `background:${variety.spot}`, `${id} is a ${variety.id}`);
  }
  // The fixture tells the pond's choice apart from taking the varieties in turn.
  assert.ok(dots.some(([id]) => inPond[id] !== KOI_STYLES[Number(id.slice(1)) % KOI_STYLES.length].id));
  await close();
});

test("about: version from the app, log path and folder through the host", async () => {
  const { p, close } = await openSettings({ view: "about", replies: { log_path: "C:\\Users\\u\\AppData\\Local\\Finwhirl\\host_debug.log" } });
  await until(p, () => document.getElementById("appVersion").textContent === "0.2.26");
  assert.match(await text(p, "#buildFingerprint"), /^0\.2\.26 /);
  await p.click("#logPathBtn");
  await until(p, () => document.getElementById("logPathVal").textContent.endsWith("host_debug.log"));
  await p.click("#logOpenBtn");
  await until(p, () => window.__calls.some((c) => c.cmd === "log_open"));
  await close();

  const failed = await openSettings({ view: "about", fail: { log_open: "no file manager" } });
  await failed.p.click("#logOpenBtn");
  await until(failed.p, (w) => document.getElementById("toast").textContent === w, await tp(failed.p, "zh-CN", "toast.failed", { err: "no file manager" }));
  await failed.close();
});

test("menu entries stay on one line in every language, and a word is never broken", async () => {
  for (const lang of ["zh-CN", "zh-TW", "zh-HK", "ja", "ko", "en"]) {
    const { p, close } = await openSettings({ settings: { lang } });
    const entries = await p.$$eval(".setmenu-item", (items) => items.map((b) => {
      const range = document.createRange();
      range.selectNodeContents(b);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      return { text: b.textContent, lines: lines.size, fits: b.scrollWidth <= b.clientWidth };
    }));
    for (const e of entries) assert.deepEqual([e.lines, e.fits], [1, true], `${lang} "${e.text}"`);
    await close();
  }
});

// Of a canvas in the page: whether any pixel of its outermost rows and columns is drawn, and the
// share of its pixels close to a colour.
const canvasLook = (p, sel, rgb) => p.$eval(sel, (c, [r, g, b]) => {
  const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  let edge = 0;
  let near = 0;
  for (let y = 0; y < c.height; y++) {
    for (let x = 0; x < c.width; x++) {
      const i = 4 * (y * c.width + x);
      if ((x === 0 || y === 0 || x === c.width - 1 || y === c.height - 1) && d[i + 3] > 0) edge++;
      if (d[i + 3] > 200 && Math.abs(d[i] - r) + Math.abs(d[i + 1] - g) + Math.abs(d[i + 2] - b) < 90) near++;
    }
  }
  return { edge, near: near / (c.width * c.height) };
}, rgb);

test("draw: the sketch's fish keeps fins and tail inside at the widest body and the longest tail", async () => {
  const { p, close } = await openSettings({ view: "draw" });
  for (const [bodyW, tailLen] of [["100", "100"], ["130", "140"], ["75", "60"]]) {
    await p.locator("#bodyWRange").fill(bodyW);
    await p.locator("#tailLenRange").fill(tailLen);
    assert.equal((await canvasLook(p, "#sketch", [0, 0, 0])).edge, 0, `body ${bodyW}, tail ${tailLen}`);
  }
  await close();
});

test("my fish list: the drawn fish's preview shows its painting, whole", async () => {
  const { p, close } = await openSettings({ view: "draw" });
  await p.locator("#bodyWRange").fill("130");
  await p.locator("#tailLenRange").fill("140");
  await p.click('#swatches [data-color="#3d6fa3"]');
  await p.locator("#brushSizeRange").fill("16");
  // Blue strokes over the whole body.
  const box = await p.locator("#sketch").boundingBox();
  for (const dy of [0.4, 0.5, 0.6]) {
    await p.mouse.move(box.x + box.width * 0.2, box.y + box.height * dy);
    await p.mouse.down();
    await p.mouse.move(box.x + box.width * 0.8, box.y + box.height * dy, { steps: 8 });
    await p.mouse.up();
  }
  await p.click("#addFish");
  await until(p, () => document.querySelectorAll("#myListItems .myitem canvas").length === 1);
  await until(p, () => {
    const c = document.querySelector("#myListItems canvas");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i + 2] > 140 && d[i] < 110 && d[i + 3] > 200) return true;
    return false;
  });
  const look = await canvasLook(p, "#myListItems canvas", [0x3d, 0x6f, 0xa3]);
  assert.ok(look.near > 0.05, `painted share ${look.near}`);
  assert.equal(look.edge, 0, "nothing of the fish is cut at the preview's edges");
  await close();
});
