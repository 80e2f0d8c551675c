// Times vtracer (its WebAssembly build from the npm package vtracer-wasm) on
// a raw RGBA file, in colour mode with its default settings; prints the
// median milliseconds of the runs and writes the last SVG beside the input.
//
//   node vtracer_time.mjs MODULE_DIR IMAGE.rgba WIDTH HEIGHT RUNS
import fs from "fs";
import path from "path";
import { pathToFileURL } from "url";

const [moduleDir, file, w, h, runs] = process.argv.slice(2);
const lib = path.join(moduleDir, "node_modules", "vtracer-wasm");
const { initSync, to_svg } = await import(pathToFileURL(path.join(lib, "vtracer.js")).href);
initSync({ module: fs.readFileSync(path.join(lib, "vtracer.wasm")) });
const pixels = new Uint8Array(fs.readFileSync(file));
const config = {
  binary: false, mode: "spline", hierarchical: "stacked", cornerThreshold: 60,
  lengthThreshold: 4, maxIterations: 10, spliceThreshold: 45, filterSpeckle: 4,
  colorPrecision: 6, layerDifference: 16, pathPrecision: 2,
};
const times = [];
let svg = "";
for (let i = 0; i < Number(runs); i++) {
  const t = performance.now();
  svg = to_svg(pixels, Number(w), Number(h), config);
  times.push(performance.now() - t);
}
times.sort((a, b) => a - b);
fs.writeFileSync(file.replace(/\.rgba$/, "") + ".vtracer.svg", svg);
console.log(times[Math.floor(times.length / 2)].toFixed(1));
