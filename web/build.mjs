// Bundles the workbench into one HTML file that needs nothing else:
//   node web/build.mjs ENGINE.js OUT.html
// ENGINE.js is the engine's glue from the emscripten build, with ENGINE.wasm
// beside it. The WebAssembly goes in deflated and in base64; the worker
// (web/worker.js with its npm packages, bundled by esbuild) as a string the
// page starts it from; page.html's stylesheets and scripts inline. A
// Content-Security-Policy allows the page's own scripts (by their hashes),
// WebAssembly, a worker made from the page and pictures made by it, and no
// request to anywhere. A page over 400 KB is refused.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import * as esbuild from 'esbuild';

const kMostBytes = 400 * 1024;
const here = dirname(fileURLToPath(import.meta.url));
const [enginePath, outPath] = process.argv.slice(2);
if (!enginePath || !outPath) {
  console.error('usage: node web/build.mjs ENGINE.js OUT.html');
  process.exit(2);
}

// A JavaScript string literal that may stand inside a <script> element.
function literal(text) {
  return JSON.stringify(text).replace(/<\//g, '<\\/').replace(/<!--/g, '<\\!--');
}

function inlineSafe(code, what) {
  if (/<\/script|<!--/i.test(code)) throw new Error(`${what} holds "</script" or "<!--", which would end its element`);
  return code;
}

async function minified(code) {
  return (await esbuild.transform(code, { minify: true, target: 'es2020' })).code;
}

const wasm = readFileSync(enginePath.replace(/\.js$/, '.wasm'));
const glue = readFileSync(enginePath, 'utf8');
const workerBundle = await esbuild.build({
  entryPoints: [join(here, 'worker.js')],
  bundle: true,
  format: 'iife',
  minify: true,
  target: 'es2020',
  write: false,
  absWorkingDir: here,
});
const workerSource = `var WORKBENCH_WASM=${literal(gzipSync(wasm, { level: 9 }).toString('base64'))};\n${
  await minified(glue)}\n${workerBundle.outputFiles[0].text}`;

const scriptHashes = [];
function scriptElement(code) {
  scriptHashes.push(`'sha256-${createHash('sha256').update(code).digest('base64')}'`);
  return `<script>${code}</script>`;
}

let page = readFileSync(join(here, 'page.html'), 'utf8');
page = page.replace(/<link rel="stylesheet" href="([^"]+)">/g, (_, file) => {
  const css = readFileSync(join(here, file), 'utf8');
  if (/<\/style/i.test(css)) throw new Error(`${file} holds "</style"`);
  return `<style>\n${css}</style>`;
});
const scripts = [];
page = page.replace(/<script src="([^"]+)"><\/script>/g, (_, file) => {
  scripts.push(file);
  return `\u0000${scripts.length - 1}\u0000`;
});
const elements = [];
for (const file of scripts) {
  let code = await minified(readFileSync(join(here, file), 'utf8'));
  code = inlineSafe(code, file);
  if (file === 'workbench.js') code = `var WORKBENCH_WORKER=${literal(workerSource)};\n${code}`;
  elements.push(scriptElement(code));
}
if (!scripts.includes('workbench.js')) throw new Error('page.html does not load workbench.js');
page = page.replace(/\u0000(\d+)\u0000/g, (_, i) => elements[Number(i)]);

const policy = [
  "default-src 'none'",
  `script-src ${scriptHashes.join(' ')} 'wasm-unsafe-eval'`,
  'worker-src blob:',
  "style-src 'unsafe-inline'",
  'img-src blob: data:',
  "connect-src 'none'",
  "form-action 'none'",
  "base-uri 'none'",
].join('; ');
page = page.replace(/<meta charset="utf-8">/i, (meta) =>
  `${meta}\n<meta http-equiv="Content-Security-Policy" content="${policy}">`);
if (!page.includes('Content-Security-Policy')) throw new Error('page.html has no <meta charset="utf-8"> to follow');

const size = Buffer.byteLength(page);
if (size > kMostBytes) {
  console.error(`workbench.html would be ${size} bytes, more than ${kMostBytes}`);
  process.exit(1);
}
writeFileSync(outPath, page);
console.log(`${outPath}: ${size} bytes (WebAssembly ${wasm.length} bytes)`);
