// The shared sheet's decisions as the browser computes them: font stacks by language, the brand faces
// and what they cover, layering, night colours, the weather widget's four styles and air-quality
// dots, dialogs and panels, the settings window and narrow windows.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch, openPage, ORIGIN } from "./harness.mjs";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const FIXTURES = path.join(HERE, "fixtures/style");
const DIST = path.resolve(HERE, "../../dist");

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

// The harness answers the origin from dist/ only; the fixture pages are added to the same context.
// The first page it opens is the sheet itself, which loads nothing.
async function openFixture(name, { lang, viewport = { width: 1280, height: 720 } } = {}) {
  const p = await openPage(browser, "assets/fish-X_t7_R-m.css", { viewport });
  await p.context().route(`${ORIGIN}/fixtures/style/*`, async (route) => {
    const file = path.basename(new URL(route.request().url()).pathname);
    await route.fulfill({ status: 200, contentType: "text/html", body: await readFile(path.join(FIXTURES, file)) });
  });
  await p.goto(`${ORIGIN}/fixtures/style/${name}`);
  if (lang) await p.evaluate((l) => { document.documentElement.lang = l; }, lang);
  return p;
}

const families = (css) => css.split(",").map((f) => f.trim().replace(/^["']|["']$/g, ""));
const style = (p, sel, props) => p.$eval(sel, (e, props) => {
  const cs = getComputedStyle(e);
  return Object.fromEntries(props.map((k) => [k, cs[k]]));
}, props);
const rect = (p, sel) => p.$eval(sel, (e) => {
  const r = e.getBoundingClientRect();
  return { x: r.x, y: r.y, width: r.width, height: r.height };
});

const STACKS = {
  hans: ["PingFang SC", "Microsoft YaHei UI", "Microsoft YaHei", "Noto Sans SC", "sans-serif"],
  tw: ["PingFang TC", "Microsoft JhengHei UI", "Microsoft JhengHei", "Noto Sans TC", "sans-serif"],
  hk: ["PingFang HK", "Microsoft JhengHei UI", "Microsoft JhengHei", "Noto Sans HK", "sans-serif"],
  ja: ["Hiragino Sans", "Hiragino Kaku Gothic ProN", "Yu Gothic UI", "Yu Gothic", "Meiryo", "Noto Sans JP", "sans-serif"],
  ko: ["Apple SD Gothic Neo", "Malgun Gothic", "Noto Sans KR", "Nanum Gothic", "sans-serif"],
  en: ["Inter", "-apple-system", "BlinkMacSystemFont", "Segoe UI", "Helvetica Neue", "Arial", "sans-serif"],
};
const KAI = ["KaiTi", "STKaiti", "Yu Kyokasho", "Noto Serif SC", "serif"];

// lang, UI stack, brand face (null: the brand uses the English stack alone), kai for the scroll style
const LANG_CASES = [
  ["zh-CN", "hans", "Vedi Viruz", true],
  ["zh-Hans", "hans", "Vedi Viruz", true],
  ["fr", "hans", "Vedi Viruz", true],
  ["zh-TW", "tw", "Vedi Viruz TC-TW", true],
  ["zh-Hant", "tw", "Vedi Viruz TC-TW", true],
  ["zh-HK", "hk", "Vedi Viruz TC-HK", true],
  ["ja", "ja", "Vedi Viruz JP", false],
  ["ko", "ko", null, false],
  ["en", "en", null, false],
  ["en-US", "en", null, false],
];

test("font stacks follow the root language; ko and en set the brand in the English stack", async () => {
  const p = await openFixture("widget.html");
  for (const [lang, ui, brand, kai] of LANG_CASES) {
    await p.evaluate((l) => { document.documentElement.lang = l; }, lang);
    const body = families((await style(p, "body", ["fontFamily"])).fontFamily);
    const title = families((await style(p, "#topbar b", ["fontFamily"])).fontFamily);
    const sub = families((await style(p, "#topbar .sub", ["fontFamily"])).fontFamily);
    const word = families((await style(p, ".pE-wx", ["fontFamily"])).fontFamily);
    assert.deepEqual(body, STACKS[ui], `UI stack for ${lang}`);
    assert.deepEqual(title, brand ? [brand, ...STACKS[ui]] : STACKS.en, `brand stack for ${lang}`);
    assert.deepEqual(sub, title, `the line beside the brand for ${lang}`);
    assert.deepEqual(word, kai ? KAI : STACKS[ui], `scroll-style weather word for ${lang}`);
  }
  await p.context().close();
});

// Characters of `text` that the brand face does not draw: each is drawn once through the face and
// once through a sans-serif face alone (named, so that no other installed kai face can stand in
// for it), and a character that comes out the same fell through.
async function uncovered(p, face, text) {
  return p.evaluate(async ({ face, text }) => {
    const SANS = '"Noto Sans CJK SC"';
    await document.fonts.load(`40px "${face}"`, text);
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 48;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    const pixels = (font, ch) => {
      ctx.clearRect(0, 0, 48, 48);
      ctx.font = font;
      ctx.fillText(ch, 2, 40);
      return ctx.getImageData(0, 0, 48, 48).data;
    };
    const same = (a, b) => a.every((v, i) => v === b[i]);
    return [...new Set(text)].filter((ch) => ch.trim() && same(pixels(`40px "${face}", ${SANS}`, ch), pixels(`40px ${SANS}`, ch)));
  }, { face, text });
}

const inBrandRanges = (ch, kana) => {
  const u = ch.codePointAt(0);
  return (u >= 0x4e00 && u <= 0x9fff) || (u >= 0x3000 && u <= 0x303f) || (u >= 0xff00 && u <= 0xffef)
    || (kana && u >= 0x3040 && u <= 0x30ff);
};

test("each brand face draws every CJK character of its language's brand texts, and no Latin", async () => {
  const p = await openFixture("widget.html");
  const texts = await p.evaluate(async () => {
    const { t } = await import("/assets/fish-p5Xuy_30.js");
    return Object.fromEntries(["zh-CN", "zh-TW", "zh-HK", "ja"].map((l) =>
      [l, ["brand", "main.brandSub", "settings.title"].map((k) => t(l, k)).join("")]));
  });
  const faces = { "zh-CN": "Vedi Viruz", "zh-TW": "Vedi Viruz TC-TW", "zh-HK": "Vedi Viruz TC-HK", ja: "Vedi Viruz JP" };
  for (const [lang, face] of Object.entries(faces)) {
    const kana = lang === "ja";
    const cjk = [...texts[lang]].filter((ch) => inBrandRanges(ch, kana)).join("");
    assert.ok(cjk.length >= 4, `brand texts of ${lang}: ${texts[lang]}`);
    assert.deepEqual(await uncovered(p, face, cjk), [], `${face} lacks characters of ${lang}`);
    // Latin letters and digits are outside every face's ranges and stay with the UI font.
    assert.deepEqual(await uncovered(p, face, "Ag7"), ["A", "g", "7"], `${face} must not draw Latin`);
  }
  // A character in range but outside the brand texts is not in the subset, and the check sees it.
  assert.deepEqual(await uncovered(p, "Vedi Viruz", "澜龘"), ["龘"]);
  // The Japanese face covers kana beyond the current texts, and the full-width forms.
  assert.deepEqual(await uncovered(p, "Vedi Viruz JP", "ゑヴヶぁ！（）"), []);
  await p.context().close();
});

test("the five fonts are WOFF2 files of TrueType outlines", async () => {
  for (const name of ["brand-zh-hans", "brand-zh-hant-tw", "brand-zh-hant-hk", "brand-ja", "text-kai"]) {
    const head = (await readFile(path.join(DIST, "fonts", `${name}.woff2`))).subarray(0, 8);
    assert.equal(head.toString("latin1", 0, 4), "wOF2", name);
    assert.equal(head.readUInt32BE(4), 0x00010000, `${name} is TrueType-flavoured, not CFF ("OTTO")`);
  }
});

test("the four brand faces: regular, shown in the fallback until loaded, over their ranges", async () => {
  const p = await openFixture("widget.html");
  const faces = await p.evaluate(() => [...document.fonts].map((f) => ({
    family: f.family.replace(/"/g, ""), weight: f.weight, style: f.style, display: f.display, range: f.unicodeRange })));
  const han = "U+4E00-9FFF, U+3000-303F, U+FF00-FFEF";
  assert.deepEqual(faces.sort((a, b) => a.family.localeCompare(b.family)), [
    { family: "Vedi Viruz", weight: "400", style: "normal", display: "swap", range: han },
    { family: "Vedi Viruz JP", weight: "400", style: "normal", display: "swap", range: `${han}, U+3040-309F, U+30A0-30FF` },
    { family: "Vedi Viruz TC-HK", weight: "400", style: "normal", display: "swap", range: han },
    { family: "Vedi Viruz TC-TW", weight: "400", style: "normal", display: "swap", range: han },
  ]);
  await p.context().close();
});

test("the main page loads the brand face for its title line by itself", async () => {
  const p = await openPage(browser, "index.html", { viewport: { width: 1280, height: 720 },
    replies: { settings_read: null, wp_first_frame_ready: null, diag_log: null, is_occluded: false, is_audio_muted: false } });
  const loaded = await p.evaluate(async () => {
    await document.fonts.ready;
    const text = document.querySelector("#topbar b").textContent;
    return { text, check: document.fonts.check('16px "Vedi Viruz"', text),
      faces: [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, "")) };
  });
  assert.ok(loaded.faces.includes("Vedi Viruz"), `loaded faces: ${loaded.faces}`);
  assert.ok(loaded.check, `brand text ${loaded.text}`);
  // The other languages' faces are not fetched for a Chinese page.
  assert.ok(!loaded.faces.includes("Vedi Viruz JP"));
  await p.context().close();
});

test("layers stack in the fixed order, and the water overlay lets the pointer through", async () => {
  const p = await openFixture("layers.html");
  const LAYERS = [
    ["#pond", "auto"],
    ["#weatherWidget", "6"],
    ["#topbar", "10"],
    ["#hint", "10"],
    ["#waterGL", "12"],
    ["#panel", "20"],
    ["#settingsPanel", "20"],
    ["#koiTip", "25"],
    ["#toast", "30"],
    ["#nameModal", "40"],
    ["#keyModal", "40"],
    ["#langDD", "45"],
  ];
  for (const [sel, z] of LAYERS) {
    const s = await style(p, sel, ["zIndex", "position"]);
    assert.equal(s.zIndex, z, `z-index of ${sel}`);
    if (z !== "auto") assert.notEqual(s.position, "static", `${sel} must be positioned for its z-index to count`);
  }
  const water = await style(p, "#waterGL", ["position", "pointerEvents", "width", "height"]);
  assert.deepEqual(water, { position: "fixed", pointerEvents: "none", width: "1280px", height: "720px" });
  // Without the open dialog on top, a point on the title line reaches the title, not the water.
  await p.evaluate(() => document.getElementById("nameModal").classList.remove("open"));
  const hit = await p.evaluate(() => {
    const r = document.querySelector("#topbar b").getBoundingClientRect();
    return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2).closest("#topbar") !== null;
  });
  assert.ok(hit);
  // The dropdown only rises above the dialogs while it is open.
  await p.evaluate(() => document.getElementById("langDD").classList.remove("open"));
  assert.equal((await style(p, "#langDD", ["zIndex"])).zIndex, "auto");
  assert.equal((await style(p, "#langDDMenu", ["display"])).display, "none");
  await p.context().close();
});

test("night changes the title gradients and only the widget's box colours", async () => {
  const p = await openFixture("widget.html");
  for (const plan of ["planA", "planB", "planC", "planE"]) {
    await p.evaluate((c) => { document.getElementById("weatherWidget").className = c; }, plan);
    const read = async () => ({
      box: await rect(p, "#weatherWidget"),
      desc: await rect(p, ".pA-desc"),
      colours: await style(p, "#weatherWidget", ["backgroundColor", "borderTopColor", "color", "textShadow"]),
    });
    const day = await read();
    await p.evaluate(() => document.body.setAttribute("data-night", "1"));
    const night = await read();
    await p.evaluate(() => document.body.removeAttribute("data-night"));
    assert.deepEqual(night.box, day.box, `${plan} keeps its place and size`);
    assert.deepEqual(night.desc, day.desc, `${plan} keeps its layout`);
    assert.equal(night.colours.color, day.colours.color);
    assert.equal(night.colours.textShadow, day.colours.textShadow);
    if (plan === "planB") {
      // The minimal style has no box, so there is nothing to recolour.
      assert.equal(day.colours.backgroundColor, "rgba(0, 0, 0, 0)");
      assert.equal(night.colours.backgroundColor, "rgba(0, 0, 0, 0)");
    } else {
      assert.deepEqual([day.colours.backgroundColor, day.colours.borderTopColor],
        ["rgba(8, 24, 32, 0.38)", "rgba(255, 255, 255, 0.14)"], `${plan} by day`);
      assert.deepEqual([night.colours.backgroundColor, night.colours.borderTopColor],
        ["rgba(4, 10, 18, 0.55)", "rgba(255, 255, 255, 0.1)"], `${plan} by night`);
    }
  }
  const gradients = async () => [
    (await style(p, "#topbar b", ["backgroundImage"])).backgroundImage,
    (await style(p, "#topbar .sub", ["backgroundImage"])).backgroundImage,
  ];
  const [brandDay, subDay] = await gradients();
  await p.evaluate(() => document.body.setAttribute("data-night", "1"));
  const [brandNight, subNight] = await gradients();
  assert.match(brandDay, /^linear-gradient\(105deg, rgb\(242, 253, 247\) 0%, rgb\(255, 255, 255\) 14%, rgb\(255, 244, 205\) 20%/);
  assert.match(subDay, /^linear-gradient\(105deg, rgb\(238, 252, 245\) 0%/);
  assert.match(brandNight, /^linear-gradient\(105deg, rgb\(95, 127, 168\) 0%, rgb\(205, 223, 247\) 14%, rgb\(238, 246, 255\) 20%.*rgb\(107, 138, 180\) 100%\)$/);
  assert.match(subNight, /^linear-gradient\(105deg, rgb\(107, 138, 180\) 0%, rgb\(220, 233, 255\) 25%, rgb\(168, 196, 232\) 55%/);
  await p.context().close();
});

test("the weather widget's four styles", async () => {
  const p = await openFixture("widget.html");
  const props = ["width", "minWidth", "borderTopLeftRadius", "display", "flexDirection", "textAlign",
    "backdropFilter", "boxShadow", "paddingTop", "paddingLeft", "paddingBottom", "whiteSpace", "pointerEvents"];
  const read = async (plan) => {
    await p.evaluate((c) => { document.getElementById("weatherWidget").className = c; }, plan);
    return style(p, "#weatherWidget", props);
  };
  const a = await read("planA");
  assert.deepEqual([a.width, a.borderTopLeftRadius, a.backdropFilter, a.paddingTop, a.paddingLeft, a.paddingBottom],
    ["196px", "16px", "blur(14px)", "14px", "16px", "12px"]);
  assert.equal(a.boxShadow, "rgba(0, 0, 0, 0.28) 0px 8px 28px 0px");
  const city = await style(p, ".pA-city", ["textOverflow", "whiteSpace", "overflow"]);
  assert.deepEqual(city, { textOverflow: "ellipsis", whiteSpace: "nowrap", overflow: "hidden" });
  const cityBox = await rect(p, ".pA-city");
  assert.ok(cityBox.width <= 196 - 32, "the city is cut inside the card");

  const b = await read("planB");
  assert.deepEqual([b.textAlign, b.backdropFilter, b.boxShadow], ["right", "none", "none"]);

  const c = await read("planC");
  assert.deepEqual([c.display, c.borderTopLeftRadius, c.whiteSpace, c.paddingTop, c.paddingLeft],
    ["flex", "999px", "nowrap", "9px", "16px"]);
  assert.equal(c.boxShadow, "rgba(0, 0, 0, 0.25) 0px 6px 22px 0px");

  const e = await read("planE");
  assert.deepEqual([e.display, e.flexDirection, e.minWidth, e.borderTopLeftRadius, e.backdropFilter],
    ["flex", "column", "54px", "10px", "blur(12px)"]);
  const seal = await style(p, ".pE-seal", ["width", "height", "backgroundColor", "fontSize", "fontWeight"]);
  assert.deepEqual(seal, { width: "20px", height: "20px", backgroundColor: "rgb(163, 60, 46)", fontSize: "13px", fontWeight: "400" });
  await p.evaluate(() => { document.documentElement.lang = "en"; });
  const sealEn = await style(p, ".pE-seal", ["fontSize", "fontWeight"]);
  assert.deepEqual(sealEn, { fontSize: "12px", fontWeight: "700" });

  for (const plan of ["planA", "planB", "planC", "planE"]) {
    assert.equal((await read(plan)).pointerEvents, "none", `${plan} lets the pointer through`);
  }
  // "hidden" fades the widget out and lifts it 6 px.
  await p.evaluate(() => document.getElementById("weatherWidget").classList.add("hidden"));
  await p.waitForFunction(() => getComputedStyle(document.getElementById("weatherWidget")).opacity === "0");
  assert.equal((await style(p, "#weatherWidget", ["transform"])).transform, "matrix(1, 0, 0, 1, 0, -6)");
  await p.context().close();
});

test("air-quality dots take the level's colour, and grey without a valid level", async () => {
  const p = await openFixture("widget.html");
  const got = await p.$$eval("#dots .aqi-dot", (dots) => dots.map((d) =>
    [d.getAttribute("data-aqi"), getComputedStyle(d).backgroundColor, d.getBoundingClientRect().width]));
  assert.deepEqual(got, [
    [null, "rgb(158, 158, 158)", 6],
    ["0", "rgb(158, 158, 158)", 6],
    ["1", "rgb(108, 192, 74)", 6],
    ["2", "rgb(242, 197, 61)", 6],
    ["3", "rgb(240, 138, 60)", 6],
    ["4", "rgb(224, 82, 63)", 6],
    ["5", "rgb(142, 91, 181)", 6],
    ["6", "rgb(158, 158, 158)", 6],
    [" 1", "rgb(158, 158, 158)", 6],
  ]);
  await p.context().close();
});

test("panels and dialogs stay hidden until opened, then sit centred over the window", async () => {
  const p = await openFixture("layers.html", { viewport: { width: 1000, height: 700 } });
  await p.evaluate(() => ["panel", "settingsPanel", "nameModal", "keyModal"].forEach((id) =>
    document.getElementById(id).classList.remove("open")));
  for (const sel of ["#panel", "#settingsPanel", "#nameModal", "#keyModal"]) {
    assert.equal((await style(p, sel, ["display"])).display, "none", `${sel} hidden without "open"`);
  }
  for (const sel of ["#panel", "#settingsPanel"]) {
    await p.evaluate((s) => document.querySelector(s).classList.add("open"), sel);
    const r = await rect(p, sel);
    assert.equal(r.width, 620, `${sel} width`);
    assert.equal(r.x + r.width / 2, 500, `${sel} centred across`);
    assert.equal(r.y + r.height / 2, 350, `${sel} centred down`);
    await p.evaluate((s) => document.querySelector(s).classList.remove("open"), sel);
  }
  await p.setViewportSize({ width: 300, height: 500 });
  for (const sel of ["#nameModal", "#keyModal"]) {
    await p.evaluate((s) => document.querySelector(s).classList.add("open"), sel);
    const box = await rect(p, `${sel} > *`);
    assert.deepEqual(await rect(p, sel), { x: 0, y: 0, width: 300, height: 500 }, `${sel} covers the window`);
    assert.equal(box.width, 300 - 48, "the box keeps 24 px either side on a narrow window");
    assert.equal(box.x, 24);
    assert.equal(box.y + box.height / 2, 250);
    const buttons = await p.$$eval(`${sel} button`, (bs) => bs.map((b) => b.getBoundingClientRect().right));
    assert.ok(buttons[1] > buttons[0] && Math.abs(buttons[1] - (24 + 252 - 24)) < 1, "buttons at the right");
    await p.evaluate((s) => document.querySelector(s).classList.remove("open"), sel);
  }
  await p.context().close();
});

test("the settings window: the panel is the whole page and scrolls with the window", async () => {
  const p = await openFixture("setwin.html", { viewport: { width: 700, height: 500 } });
  const panel = await style(p, "#settingsPanel", ["display", "position", "boxShadow", "borderTopWidth", "borderTopLeftRadius", "maxHeight", "minHeight"]);
  assert.deepEqual(panel, { display: "flex", position: "static", boxShadow: "none", borderTopWidth: "0px",
    borderTopLeftRadius: "0px", maxHeight: "none", minHeight: "500px" });
  assert.deepEqual(await rect(p, "#settingsPanel").then((r) => [r.x, r.y, r.width]), [0, 0, 700]);
  assert.equal((await style(p, "body", ["backgroundColor"])).backgroundColor, "rgb(239, 230, 208)");
  // The body is the scroller: scrolling it moves the panel, which does not scroll inside itself.
  const scrolled = await p.evaluate(() => {
    const panel = document.getElementById("settingsPanel");
    document.body.scrollTop = 300;
    return { body: document.body.scrollTop, panelTop: panel.getBoundingClientRect().top, inner: panel.scrollHeight - panel.clientHeight };
  });
  assert.deepEqual(scrolled, { body: 300, panelTop: -300, inner: 0 });
  // Menu beside the views; hidden elements stay hidden whatever their class shows.
  const menu = await rect(p, ".setmenu");
  const content = await rect(p, ".setcontent");
  assert.equal(menu.width, 100);
  assert.ok(content.x >= menu.x + menu.width + 14 && content.y === menu.y, "views beside the menu");
  assert.equal((await style(p, "#fishCapNote", ["display"])).display, "none");
  assert.equal((await style(p, "#assetPrep", ["display"])).display, "none");
  await p.evaluate(() => { document.getElementById("assetPrep").hidden = false; });
  assert.equal((await style(p, "#assetPrep", ["display"])).display, "flex");
  // The draw view inside the panel is a plain block in the flow once shown.
  assert.equal((await style(p, "#panel", ["display"])).display, "none");
  await p.evaluate(() => document.getElementById("panel").classList.add("open"));
  const draw = await style(p, "#panel", ["display", "position", "boxShadow", "backgroundColor", "borderTopLeftRadius"]);
  assert.deepEqual(draw, { display: "flex", position: "static", boxShadow: "none",
    backgroundColor: "rgba(255, 252, 242, 0.55)", borderTopLeftRadius: "14px" });
  const thumb = await p.evaluate(() => getComputedStyle(document.body, "::-webkit-scrollbar-thumb").backgroundColor);
  assert.equal(thumb, "rgba(160, 126, 76, 0.5)");
  await p.context().close();
});

const SETTINGS_REPLIES = { settings_read: null, is_autostart: false, diag_log: null, asset_batch_get: null,
  pond_backup_list: [], set_menu_lang: null };
const hasSettingsPage = existsSync(path.join(DIST, "settings.html"));

test("the settings page as served: each view starts under the head, the window scrolls a long one",
  { skip: !hasSettingsPage && "dist/settings.html is not there yet" }, async () => {
    for (const [view, menuItem, long] of [["about", "setMenuAbout", false], ["settings", "setMenuSettings", true]]) {
      const p = await openPage(browser, `settings.html?view=${view}`, { viewport: { width: 900, height: 600 }, replies: SETTINGS_REPLIES });
      await p.waitForFunction((id) => document.querySelector(".setmenu-item.on")?.id === id
        && !document.getElementById(id === "setMenuAbout" ? "setViewAbout" : "setViewSettings").hidden, menuItem);
      const head = await rect(p, ".phead");
      const menu = await rect(p, ".setmenu");
      const content = await rect(p, ".setcontent");
      assert.ok(menu.y - (head.y + head.height) <= 14, `${view}: menu ${menu.y} right under the head ending at ${head.y + head.height}`);
      assert.equal(content.y, menu.y, `${view}: views beside the menu`);
      assert.deepEqual(await rect(p, "#settingsPanel").then((r) => [r.x, r.y, r.width]), [0, 0, 900]);
      const scroll = await p.evaluate(() => ({ body: document.body.scrollHeight > document.body.clientHeight,
        panel: document.getElementById("settingsPanel").scrollHeight - document.getElementById("settingsPanel").clientHeight }));
      assert.deepEqual(scroll, { body: long, panel: 0 }, `${view}: only the window scrolls`);
      // The chosen button of a group looks like its neighbours but for its colours.
      const sizes = await p.$$eval("#dayModeSeg button, #seasonSeg button", (bs) => bs.map((b) => getComputedStyle(b).fontSize));
      assert.deepEqual(new Set(sizes), new Set(["13px"]));
      await p.context().close();
    }
  });

test("narrow windows hide the hint and fit a lone draw panel, not the one inside the settings panel", async () => {
  const cases = [
    [601, "flex", 601 * 0.92],
    [600, "none", 600 - 36],
    [400, "none", 400 - 36],
  ];
  for (const [width, hint, panel] of cases) {
    const p = await openFixture("layers.html", { viewport: { width, height: 600 } });
    assert.equal((await style(p, "#hint", ["display"])).display, hint, `hint at ${width}px`);
    assert.ok(Math.abs((await rect(p, "#panel")).width - panel) < 0.5, `lone draw panel at ${width}px`);
    await p.context().close();
  }
  const p = await openFixture("setwin.html", { viewport: { width: 500, height: 600 } });
  await p.evaluate(() => document.getElementById("panel").classList.add("open"));
  const inner = await rect(p, "#panel");
  const content = await rect(p, ".setcontent");
  assert.equal(inner.width, content.width, "the draw view fills the views' column");
  await p.context().close();
});
