// The naming and weather-key windows: texts by language, length rules, and the one answer each
// window sends before it closes itself.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launch, openPage, calls } from "./harness.mjs";

let browser;
before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });

const text = (p, sel) => p.$eval(sel, (e) => e.textContent);

test("naming: English texts, default bounds, current name selected", async () => {
  const p = await openPage(browser, "naming.html?lang=en&cur=Koi");
  assert.equal(await text(p, "#title"), "Name your koi");
  assert.equal(await text(p, "#sub"), "2–8 characters · Enter to confirm, Esc to cancel");
  assert.equal(await text(p, "#ok"), "OK");
  assert.equal(await p.title(), "Name your koi");
  await p.waitForFunction(() => document.activeElement?.id === "nm");
  const sel = await p.$eval("#nm", (e) => [e.selectionStart, e.selectionEnd, e.value]);
  assert.deepEqual(sel, [0, 3, "Koi"]);
  await p.context().close();
});

test("naming: min/max from the query bound the hint and the field", async () => {
  const p = await openPage(browser, "naming.html?min=1&max=4");
  assert.equal(await text(p, "#sub"), "1~4 个字 · 回车确定，Esc 取消");
  await p.waitForFunction(() => document.activeElement?.id === "nm");
  await p.keyboard.type("abcdef");
  assert.equal(await p.$eval("#nm", (e) => e.value), "abcd");
  await p.context().close();
});

test("naming: trimmed length is checked in UTF-16 units before anything is sent", async () => {
  const cases = [
    { cur: "\u3000 a  ", sent: null },            // trims to one letter: below 2, nothing sent
    { cur: "🐟", sent: "🐟" },                    // one emoji counts as 2
    { cur: "abcdefghij", sent: null },            // longer than max: shown whole, not accepted
    { cur: "  小红  ", sent: "小红" },
  ];
  for (const c of cases) {
    const p = await openPage(browser, `naming.html?cur=${encodeURIComponent(c.cur)}`);
    assert.equal(await p.$eval("#nm", (e) => e.value), c.cur);
    await p.click("#ok");
    await p.waitForTimeout(80);
    const got = await calls(p);
    if (c.sent === null) {
      assert.deepEqual(got, [], `nothing for ${JSON.stringify(c.cur)}`);
    } else {
      assert.deepEqual(got, [{ kind: "emit", event: "naming-result", payload: { text: c.sent } }, { kind: "close" }]);
    }
    await p.context().close();
  }
});

test("naming and owmkey: Escape answers null and closes", async () => {
  for (const [page, event] of [["naming.html?cur=Koi", "naming-result"], ["owmkey.html", "owmkey-result"]]) {
    const p = await openPage(browser, page);
    await p.waitForFunction(() => document.activeElement?.tagName === "INPUT");
    await p.keyboard.press("Escape");
    await p.waitForFunction(() => window.__calls.length === 2);
    assert.deepEqual(await calls(p), [{ kind: "emit", event, payload: { text: null } }, { kind: "close" }]);
    await p.context().close();
  }
});

test("owmkey: Korean falls back to zh-CN texts; an empty key is sent as empty text", async () => {
  const p = await openPage(browser, "owmkey.html?lang=ko");
  assert.equal(await p.evaluate(() => document.documentElement.lang), "ko");
  assert.equal(await text(p, "#title"), "实时天气 Key");
  assert.equal(await text(p, "#sub"), "OpenWeatherMap → API keys，粘贴后回车确定 · 只存本机");
  await p.waitForFunction(() => document.activeElement?.id === "k");
  await p.keyboard.press("Enter");
  await p.waitForFunction(() => window.__calls.length === 2);
  assert.deepEqual(await calls(p), [{ kind: "emit", event: "owmkey-result", payload: { text: "" } }, { kind: "close" }]);
  await p.context().close();
});

test("owmkey: the key is trimmed; a pasted long key is not cut", async () => {
  const key = "  " + "f".repeat(40) + " ";
  const p = await openPage(browser, `owmkey.html?lang=en&cur=${encodeURIComponent(key)}`);
  assert.equal(await text(p, "#title"), "Live Weather Key");
  await p.click("#ok");
  await p.waitForFunction(() => window.__calls.length === 2);
  assert.deepEqual((await calls(p))[0], { kind: "emit", event: "owmkey-result", payload: { text: "f".repeat(40) } });
  await p.context().close();
});

test("naming and owmkey: without an event emit nothing goes through the core facility, and the window still closes", async () => {
  for (const page of ["naming.html?cur=Koi", "owmkey.html?cur=k"]) {
    const p = await openPage(browser, page);
    await p.evaluate(() => {
      delete window.__FINWHIRL__.event.emit;
      window.__FINWHIRL__.core = { invoke: (area, op) => { window.__calls.push({ kind: "core", area, op }); return Promise.reject("unsupported"); } };
    });
    await p.click("#ok");
    await p.waitForFunction(() => window.__calls.some((c) => c.kind === "close"));
    assert.deepEqual(await calls(p), [{ kind: "close" }], page);
    await p.context().close();
  }
});
