// Times the workbench page on a generated archive of 300 MB (6,000 members
// of 50 KiB): opening and listing it beside arcdig -l, and saving it after
// one member is replaced; reports the JavaScript heaps of the page and its
// worker after saving. Needs the built page (scripts/workbench) and arcdig
// and arcpack (build/):
//   node bench/workbench.mjs [WORKDIR]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { buildDir, call, openPage, openThroughInput, run } from '../tests/web/harness.mjs';

const work = process.argv[2] || '/tmp/workbench-bench';
const archive = join(work, 'big.slf');
const kMembers = 6000;
const kMemberSize = 50 * 1024;

if (!existsSync(archive)) {
  const folder = join(work, 'big');
  for (let i = 0; i < kMembers; ++i) {
    const dir = join(folder, `dir${String(i % 60).padStart(2, '0')}`);
    mkdirSync(dir, { recursive: true });
    const bytes = Buffer.alloc(kMemberSize, i & 0xff);
    bytes.writeUInt32LE(i, 0);
    writeFileSync(join(dir, `file${String(i).padStart(5, '0')}.dat`), bytes);
  }
  run('arcpack', [archive, folder]);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(work) {
  const start = performance.now();
  work();
  return performance.now() - start;
}

const rounds = 5;
const arcdigTimes = [];
for (let i = 0; i < rounds; ++i) arcdigTimes.push(time(() => execFileSync(join(buildDir, 'arcdig'), ['-l', archive, '*'], { maxBuffer: 1 << 28 })));

const startPage = performance.now();
const { browser, page } = await openPage();
const pageStart = performance.now() - startPage;
// The page's own clock starts at navigation: its reading once the engine is
// ready is the page's start.
const readyAfter = await page.evaluate(() => window.workbench.ready.then(() => performance.now()));
await openThroughInput(page, archive);
const openTimes = [];
for (let i = 0; i < rounds; ++i) {
  openTimes.push(await page.evaluate(async () => {
    const start = performance.now();
    await window.workbench.open(document.querySelector('input[type=file]').files[0]);
    await window.workbench.list();
    return performance.now() - start;
  }));
}
const saveTimes = [];
for (let i = 0; i < rounds; ++i) {
  saveTimes.push(await page.evaluate(async () => {
    await window.workbench.put('dir00\\file00000.dat', new Uint8Array(1000).fill(7), { modified: 0 });
    const start = performance.now();
    const blob = await window.workbench.build();
    const took = performance.now() - start;
    window.lastBuilt = blob;
    return took;
  }));
}
const size = await page.evaluate(() => window.lastBuilt.size);
const pageHeap = (await page.metrics()).JSHeapUsedSize;
let workerHeap = null;
for (const worker of page.workers()) {
  try {
    workerHeap = (await worker.client.send('Runtime.getHeapUsage')).usedSize;
  } catch { /* not reported */ }
}
await browser.close();
const mib = (bytes) => (bytes / 1048576).toFixed(1);
console.log(`archive: ${kMembers} members, ${mib(size)} MiB built`);
console.log(`page start: engine ready ${readyAfter.toFixed(0)} ms after navigation (browser launch to ready ${pageStart.toFixed(0)} ms)`);
console.log(`arcdig -l: median ${median(arcdigTimes).toFixed(0)} ms`);
console.log(`page open + list: median ${median(openTimes).toFixed(0)} ms (${openTimes.map((t) => t.toFixed(0)).join(', ')})`);
console.log(`page save after replacing one member: median ${median(saveTimes).toFixed(0)} ms (${saveTimes.map((t) => t.toFixed(0)).join(', ')})`);
console.log(`JavaScript heap after saving: page ${mib(pageHeap)} MiB, worker ${workerHeap === null ? 'not reported' : `${mib(workerHeap)} MiB`}`);
