#!/usr/bin/python3
"""Makes the five page fonts in dist/fonts/ from Debian's free CJK fonts.

Run with Debian's python3 (python3-fonttools, python3-brotli) after installing fonts-arphic-ukai,
fonts-klee and fonts-lxgw-wenkai; see README.md. The output is reproducible: the same sources give
the same bytes.
"""

import argparse
import os
import sys
import tempfile

from fontTools import subset
from fontTools.merge import Merger, Options as MergeOptions
from fontTools.ttLib import TTCollection, TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
DIST_FONTS = os.path.normpath(os.path.join(HERE, "..", "..", "dist", "fonts"))

UKAI = "/usr/share/fonts/truetype/arphic/ukai.ttc"
KLEE = "/usr/share/fonts/truetype/klee/KleeOne-Regular.ttf"
WENKAI = "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf"

# Faces of ukai.ttc, by the name each face carries (looked up, not assumed by index).
UKAI_CN, UKAI_TW, UKAI_HK = "AR PL UKai CN", "AR PL UKai TW", "AR PL UKai HK"

CJK_PUNCT = range(0x3000, 0x3040)
FULLWIDTH = range(0xFF00, 0xFFF0)
KANA = range(0x3040, 0x3100)
ASCII = range(0x20, 0x7F)

# 2000-01-01 in the font's own epoch (seconds since 1904), so rebuilding changes no byte.
FIXED_TIMESTAMP = 3029529600


def brand_chars():
    """The characters of the brand texts, without blanks and comments."""
    chars = set()
    with open(os.path.join(HERE, "brand_text.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#"):
                continue
            chars.update(ord(c) for c in line.strip() if not c.isspace())
    return chars


def gb2312_chars():
    """GB2312's symbol rows and its first level of hanzi (the 3,755 in common use): enough for the
    short texts a page sets in the kai face, at about half the size of the whole standard."""
    chars = set()
    for row in list(range(0xA1, 0xAA)) + list(range(0xB0, 0xD8)):
        for col in range(0xA1, 0xFF):
            try:
                chars.add(ord(bytes([row, col]).decode("gb2312")))
            except UnicodeDecodeError:
                pass
    return chars


def open_face(path, family=None):
    """A face from a .ttf, or the face of a collection whose family name is `family`."""
    if family is None:
        return TTFont(path, recalcTimestamp=False)
    for index, font in enumerate(TTCollection(path).fonts):
        if font["name"].getDebugName(1) == family:
            return TTFont(path, fontNumber=index, recalcTimestamp=False)
    sys.exit(f"{path}: no face named {family!r}")


def subset_face(font, unicodes):
    """Keeps only `unicodes` (those the face has) with their glyphs; drops hinting, which the
    browser does not use for these sizes and which cannot be merged across faces."""
    options = subset.Options()
    options.hinting = False
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.name_legacy = True
    options.notdef_outline = True
    options.drop_tables += ["BASE", "DSIG"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(unicodes))
    subsetter.subset(font)
    return font


def rename(font, family, source_name):
    """Gives the font its own family name. The source's copyright, trademark, designer and licence
    records stay; a description records what was changed, as the source licences ask."""
    name = font["name"]
    replaced = {1, 2, 3, 4, 6, 10, 16, 17, 18, 21, 22, 25}
    name.names = [r for r in name.names if r.nameID not in replaced]
    postscript = family.replace(" ", "") + "-Regular"
    records = {
        1: family,
        2: "Regular",
        3: f"{postscript};finwhirl-subset",
        4: f"{family} Regular",
        6: postscript,
        10: f"Subset of {source_name}, renamed for Finwhirl's pages.",
    }
    for name_id, text in records.items():
        name.setName(text, name_id, 3, 1, 0x409)  # Windows, Unicode BMP, English
        name.setName(text, name_id, 1, 0, 0)      # Macintosh, Roman, English
    font["OS/2"].usWeightClass = 400
    font["OS/2"].fsSelection = (font["OS/2"].fsSelection & ~0b1100001) | 0b1000000  # REGULAR only
    font["head"].macStyle = 0
    font["head"].created = FIXED_TIMESTAMP
    font["head"].modified = FIXED_TIMESTAMP


def save_woff2(font, out_path):
    font.flavor = "woff2"
    font.save(out_path, reorderTables=True)


def make_simple(out_path, family, path, face, unicodes):
    font = subset_face(open_face(path, face), unicodes)
    rename(font, family, face or font["name"].getDebugName(1))
    save_woff2(font, out_path)


def make_merged(out_path, family, primary_path, fallback_path, unicodes):
    """The primary face for the characters it has, the fallback face for the rest: Klee One lacks
    some of the simplified characters that the Japanese brand text shares with Chinese."""
    primary = open_face(primary_path)
    have = set(primary.getBestCmap())
    primary_name = primary["name"].getDebugName(1)
    fallback = open_face(fallback_path)
    fallback_name = fallback["name"].getDebugName(1)
    missing = {u for u in unicodes if u not in have}
    with tempfile.TemporaryDirectory() as tmp:
        parts = []
        for label, font, wanted in (("a", primary, unicodes & have), ("b", fallback, missing)):
            if not wanted:
                continue
            subset_face(font, wanted)
            part = os.path.join(tmp, f"{label}.ttf")
            font.save(part)
            parts.append(part)
        merged = Merger(options=MergeOptions(drop_tables=["vhea", "vmtx"])).merge(parts)
    merged.recalcTimestamp = False
    rename(merged, family, f"{primary_name} (with glyphs of {fallback_name})")
    # The merge keeps the primary's name table; the fallback's glyphs keep their copyright too.
    copyright = f'{primary["name"].getDebugName(0)} {fallback["name"].getDebugName(0)}'
    merged["name"].setName(copyright, 0, 3, 1, 0x409)
    merged["name"].setName(copyright, 0, 1, 0, 0)
    save_woff2(merged, out_path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=DIST_FONTS, help="folder for the .woff2 files (dist/fonts)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    brand = brand_chars() | set(CJK_PUNCT) | set(FULLWIDTH)
    jobs = [
        ("brand-zh-hans.woff2", "Vedi Viruz", UKAI, UKAI_CN),
        ("brand-zh-hant-tw.woff2", "Vedi Viruz TC-TW", UKAI, UKAI_TW),
        ("brand-zh-hant-hk.woff2", "Vedi Viruz TC-HK", UKAI, UKAI_HK),
    ]
    for file_name, family, path, face in jobs:
        make_simple(os.path.join(args.out, file_name), family, path, face, brand)
    make_merged(os.path.join(args.out, "brand-ja.woff2"), "Vedi Viruz JP", KLEE, WENKAI, brand | set(KANA))
    text = gb2312_chars() | set(ASCII) | set(CJK_PUNCT) | set(FULLWIDTH)
    make_simple(os.path.join(args.out, "text-kai.woff2"), "Finwhirl Kai", WENKAI, None, text)

    for file_name in sorted(os.listdir(args.out)):
        if file_name.endswith(".woff2"):
            print(f"{file_name}: {os.path.getsize(os.path.join(args.out, file_name))} bytes")


if __name__ == "__main__":
    main()
