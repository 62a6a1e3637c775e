// Icon containers with PNG payloads. Both formats are a short header and a directory in front of
// the PNG files themselves, so they are written here rather than with two more tool packages.

// ICO (Windows icon): ICONDIR, one 16-byte ICONDIRENTRY per image, then the images. `images` is a
// list of [size, png bytes] in the order the directory should list them; 256 is written as 0.
export function writeIco(images) {
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);  // type 1: icon
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach(([size, png], i) => {
    const e = 6 + 16 * i;
    header.writeUInt8(size >= 256 ? 0 : size, e);
    header.writeUInt8(size >= 256 ? 0 : size, e + 1);
    header.writeUInt8(0, e + 2);        // no palette
    header.writeUInt8(0, e + 3);
    header.writeUInt16LE(1, e + 4);     // colour planes
    header.writeUInt16LE(32, e + 6);    // bits per pixel
    header.writeUInt32LE(png.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += png.length;
  });
  return Buffer.concat([header, ...images.map(([, png]) => png)]);
}

// ICNS (the other desktop's icon family): "icns", the total length, then chunks of a four-letter
// type, the chunk length and a PNG. The types name the pixel size and the display density.
const ICNS_TYPES = [["icp4", 16], ["ic11", 32], ["icp5", 32], ["ic12", 64], ["ic07", 128], ["ic13", 256],
  ["ic08", 256], ["ic14", 512], ["ic09", 512]];

export function writeIcns(pngBySize) {
  const chunks = ICNS_TYPES.map(([type, size]) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, "latin1");
    head.writeUInt32BE(8 + pngBySize[size].length, 4);
    return Buffer.concat([head, pngBySize[size]]);
  });
  const head = Buffer.alloc(8);
  head.write("icns", 0, "latin1");
  head.writeUInt32BE(8 + chunks.reduce((n, c) => n + c.length, 0), 4);
  return Buffer.concat([head, ...chunks]);
}
