// Regenerates every picture and icon of dist/ and icons/ from the seeded drawing scripts next to
// this file. The drawings run on canvases in headless Chromium; ImageMagick encodes WebP and
// JPEG; the ICO and ICNS containers are written here. Usage: node tools/art/generate.mjs
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { writeIco, writeIcns } from "./icon_containers.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
// The page tests already carry playwright-core; the artwork borrows it rather than a copy.
const { chromium } = createRequire(path.join(root, "tests/pages/package.json"))("playwright-core");

const SEED = 20261221;
const tmp = mkdtempSync(path.join(os.tmpdir(), "finwhirl-art-"));
const out = (rel) => path.join(root, rel);

function browserPath() {
  return process.env.FINWHIRL_BROWSER || execFileSync("sh", ["-c", "command -v chromium"]).toString().trim();
}

// ImageMagick with metadata stripped, so a regenerated file differs only where its pixels do.
function magick(args) { execFileSync("convert", args, { stdio: ["ignore", "ignore", "inherit"] }); }

const encoders = {
  webp: (src, dst, q) => magick([src, "-strip", "-quality", String(q), "-define", "webp:method=6",
    "-define", "webp:alpha-quality=90", dst]),
  jpg: (src, dst, q) => magick([src, "-strip", "-quality", String(q), "-sampling-factor", "2x2,1x1,1x1", "-interlace", "none", dst]),
  png: (src, dst) => magick([src, "-strip", "-define", "png:compression-level=9", "-define", "png:exclude-chunks=date,time", `PNG32:${dst}`]),
};

function encode(src, dst, quality) {
  encoders[path.extname(dst).slice(1)](src, dst, quality);
  console.log(`art: ${path.relative(root, dst)} ${readFileSync(dst).length} bytes`);
}

function resized(src, w, h, name) {
  const dst = path.join(tmp, name);
  magick([src, "-filter", "Lanczos", "-resize", `${w}x${h}!`, dst]);
  return dst;
}

const browser = await chromium.launch({ executablePath: browserPath(), args: ["--disable-gpu", "--no-first-run"] });
try {
  const page = await browser.newPage();
  await page.setContent("<!doctype html><html><body></body></html>");
  for (const f of ["noise.js", "floors.js", "lotus.js", "koi_icon.js", "widget.js"]) {
    await page.addScriptTag({ content: readFileSync(path.join(here, f), "utf8") });
  }
  // Draws one picture in the page and saves it as a lossless PNG in the scratch folder.
  const draw = async (name, fn, ...args) => {
    const url = await page.evaluate(([f, a]) => window[f](...a).toDataURL("image/png"), [fn, args]);
    const file = path.join(tmp, `${name}.png`);
    writeFileSync(file, Buffer.from(url.slice(url.indexOf(",") + 1), "base64"));
    return file;
  };

  const slate = await draw("slate", "drawFloor", "slate", 2720, 1536, SEED);
  // Seen through the water the floor is never quite in focus; the softening also keeps it small.
  const softSlate = path.join(tmp, "slate-soft.png");
  magick([slate, "-blur", "0x1.4", softSlate]);
  encode(softSlate, out("dist/pondbg_slate.webp"), 90);
  encode(resized(slate, 360, 203, "thumb-slate.png"), out("dist/bg-thumb-slate.jpg"), 88);
  const thumbs = [["shallow", 160, 90], ["deep", 160, 90], ["pebble", 160, 160], ["cobble", 360, 203], ["amber", 360, 203]];
  for (const [theme, w, h] of thumbs) {
    // Drawn at three times the size and scaled down, for clean stone edges in a small tile.
    const big = await draw(`floor-${theme}`, "drawFloor", theme, w * 3, h * 3, SEED + theme.length);
    encode(resized(big, w, h, `thumb-${theme}.png`), out(`dist/bg-thumb-${theme}.jpg`), 88);
  }

  const widget = await draw("widget", "drawWidgetBackdrop", 432, 288, SEED + 7);
  encode(resized(widget, 216, 144, "widget-small.png"), out("dist/widget-bg.jpg"), 88);

  const sprites = [["lotus-flower", 82], ["lotus-flower-var2", 82], ["lotus-leaf", 80], ["lotus-leaf-var1", 80],
    ["lotus-leaf-var2", 80], ["lotus-seedpod", 80]];
  for (const [name, q] of sprites) {
    encode(await draw(name, "drawLotusSprite", name, 1024, SEED + name.length * 13), out(`dist/${name}.webp`), q);
  }

  // The koi icon, drawn afresh at every size so small icons stay sharp.
  const icon = {};
  for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) {
    const file = path.join(tmp, `icon-${size}-final.png`);
    encoders.png(await draw(`icon-${size}`, "drawKoiIcon", size), file);
    icon[size] = readFileSync(file);
  }
  writeFileSync(out("dist/app-icon.png"), icon[256]);
  writeFileSync(out("dist/icon.ico"), writeIco([[256, icon[256]]]));
  writeFileSync(out("icons/32x32.png"), icon[32]);
  writeFileSync(out("icons/128x128.png"), icon[128]);
  writeFileSync(out("icons/128x128@2x.png"), icon[256]);
  writeFileSync(out("icons/icon.ico"), writeIco([32, 16, 24, 48, 64, 256].map((s) => [s, icon[s]])));
  writeFileSync(out("icons/icon.icns"), writeIcns(icon));
  for (const f of ["dist/app-icon.png", "dist/icon.ico", "icons/32x32.png", "icons/128x128.png",
    "icons/128x128@2x.png", "icons/icon.ico", "icons/icon.icns"]) {
    console.log(`art: ${f} ${readFileSync(out(f)).length} bytes`);
  }
} finally {
  await browser.close();
  rmSync(tmp, { recursive: true, force: true });
}
