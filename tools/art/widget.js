// The backdrop behind the weather-style previews: a corner of the pond with lily pads and a bloom,
// calm enough that a small card drawn over it stays readable.
"use strict";

function drawWidgetBackdrop(w, h, seed) {
  const canvas = drawFloor("cobble", w, h, seed);
  const ctx = canvas.getContext("2d");
  const place = (name, x, y, size, rot) => {
    const sprite = drawLotusSprite(name, 512, seed + name.length);
    ctx.save();
    ctx.translate(x * w, y * h);
    ctx.rotate(rot);
    ctx.drawImage(sprite, -size * h / 2, -size * h / 2, size * h, size * h);
    ctx.restore();
  };
  place("lotus-leaf", 0.9, 0.12, 0.8, 0.4);
  place("lotus-leaf-var1", 0.08, 0.95, 0.62, 2.1);
  place("lotus-flower", 0.74, 0.3, 0.34, 0.2);
  // A cool wash from the top so the scene sits back behind the card.
  const wash = ctx.createLinearGradient(0, 0, 0, h);
  wash.addColorStop(0, "rgba(20,70,80,0.10)");
  wash.addColorStop(1, "rgba(6,30,36,0.30)");
  ctx.fillStyle = wash;
  ctx.fillRect(0, 0, w, h);
  return canvas;
}
