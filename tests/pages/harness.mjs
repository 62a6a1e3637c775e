// Opens a page of dist/ in headless Chromium on the app's local origin, answered from the files on
// disk, with a recorded stand-in for the host's global page object.
import { chromium } from "playwright-core";
import { readFile } from "node:fs/promises";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const ORIGIN = "http://finwhirl.localhost";
const DIST = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../dist");

const MIME = { html: "text/html", js: "text/javascript", css: "text/css", png: "image/png",
  jpg: "image/jpeg", webp: "image/webp", woff2: "application/font-woff", ico: "image/vnd.microsoft.icon",
  svg: "image/svg+xml", json: "application/json" };

function browserPath() {
  if (process.env.FINWHIRL_BROWSER) return process.env.FINWHIRL_BROWSER;
  return execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
}

export async function launch() {
  return chromium.launch({ executablePath: browserPath(), args: ["--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-quic"] });
}

// The stand-in records every emit and close in window.__calls and answers invoke from `replies`.
function mockHost(replies) {
  window.__calls = [];
  const listeners = {};
  window.__FINWHIRL__ = {
    invoke: (cmd, args) => {
      window.__calls.push({ kind: "invoke", cmd, args });
      return cmd in replies ? Promise.resolve(replies[cmd]) : Promise.reject(`Command ${cmd} not found`);
    },
    event: {
      emit: (event, payload) => { window.__calls.push({ kind: "emit", event, payload }); return Promise.resolve(); },
      emitTo: (label, event, payload) => { window.__calls.push({ kind: "emitTo", label, event, payload }); return Promise.resolve(); },
      listen: (event, handler) => { (listeners[event] ||= []).push(handler); return Promise.resolve(() => {}); },
    },
    window: { getCurrent: () => ({ close: () => { window.__calls.push({ kind: "close" }); return Promise.resolve(); } }) },
    __fire: (event, payload) => (listeners[event] || []).forEach((h) => h({ event, payload })),
  };
}

export async function openPage(browser, page, { replies = {}, viewport = { width: 360, height: 220 } } = {}) {
  const context = await browser.newContext({ viewport });
  await context.addInitScript(mockHost, replies);
  await context.route(`${ORIGIN}/**`, async (route) => {
    const url = new URL(route.request().url());
    const rel = decodeURIComponent(url.pathname).replace(/^\/+/, "") || "index.html";
    try {
      const body = await readFile(path.join(DIST, rel));
      await route.fulfill({ status: 200, contentType: MIME[path.extname(rel).slice(1)] || "text/html", body });
    } catch {
      await route.fulfill({ status: 200, contentType: "text/html", body: await readFile(path.join(DIST, "index.html")) });
    }
  });
  const p = await context.newPage();
  await p.goto(`${ORIGIN}/${page}`);
  return p;
}

export const calls = (p) => p.evaluate(() => window.__calls);
