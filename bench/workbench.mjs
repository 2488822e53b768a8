// Times the workbench page on a generated archive of 300 MB (6,000 members
// of 50 KiB) beside the console programs on the same machine, and prints
// one markdown table of the page's rows with their targets:
//   open and list       beside arcdig -l plus the page's start (the engine
//                       ready after navigation)
//   take everything out every member read through the engine as the page
//                       reads them before it writes them into a folder or a
//                       ZIP (readEach), beside arcdig extracting the same
//                       archive
//   save                build() after one member is replaced
//   JavaScript heap     the page's and its worker's, sampled while saving
// Before timing, it checks that every member read through the engine has
// the size arcdig lists and its own bytes (each member starts with its
// number). Needs the built page (scripts/workbench; WORKBENCH_PAGE names
// another) and arcdig and arcpack (ARCDIG_BUILD, default build/):
//   node bench/workbench.mjs [--quick] [WORKDIR]
// bench/run --workbench runs it with its own build.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { buildDir, openPage, openThroughInput, run } from '../tests/web/harness.mjs';

const args = process.argv.slice(2);
const quick = args.includes('--quick');
const work = args.find((arg) => arg !== '--quick') || '/tmp/workbench-bench';
const archive = join(work, 'big.slf');
const kMembers = 6000;
const kMemberSize = 50 * 1024;
const rounds = quick ? 3 : 5;

// The members: file<N>.dat in 60 folders, each 50 KiB of its number's low
// byte, starting with its number (32 bits, little-endian).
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
  rmSync(folder, { recursive: true, force: true });
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(job) {
  const start = performance.now();
  job();
  return performance.now() - start;
}

const arcdig = join(buildDir, 'arcdig');
const listTimes = [];
for (let i = 0; i < rounds; ++i) listTimes.push(time(() => execFileSync(arcdig, ['-l', archive, '*'], { maxBuffer: 1 << 28 })));
// arcdig extracting everything into a fresh folder each time, the archive in
// the page cache as it is for the page.
const out = join(work, 'out');
const extractTimes = [];
for (let i = 0; i < rounds; ++i) {
  rmSync(out, { recursive: true, force: true });
  execFileSync('sync');
  extractTimes.push(time(() => execFileSync(arcdig, ['-o', archive, '*', '-d', out], { stdio: 'ignore' })));
}
rmSync(out, { recursive: true, force: true });

const startPage = performance.now();
const { browser, page } = await openPage();
const launchToReady = performance.now() - startPage;
// The page's own clock starts at navigation: its reading once the engine is
// ready is the page's start.
const pageStart = await page.evaluate(() => window.workbench.ready.then(() => performance.now()));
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

// Every member through the engine, as the page takes members out (readEach,
// which reads members lying together in one go): the sizes, and each
// member's number at its start, are checked once, and a few members read
// one by one (read) are checked against them; the rounds only read.
const wrong = await page.evaluate(async () => {
  const problems = [];
  const listed = await window.workbench.list();
  const sizes = new Map(listed.map(({ name, size }) => [name, size]));
  const some = new Map();
  let count = 0;
  for await (const { name, bytes } of window.workbench.readEach(listed.map(({ name }) => name))) {
    const number = Number(/file(\d+)\.dat$/.exec(name)[1]);
    const first = new DataView(bytes.buffer, bytes.byteOffset, 4).getUint32(0, true);
    if (bytes.length !== sizes.get(name) || first !== number) problems.push(`${name}: ${bytes.length} bytes starting with ${first}`);
    if (number % 997 === 0) some.set(name, bytes);
    ++count;
  }
  if (count !== listed.length) problems.push(`${count} members read of ${listed.length}`);
  for (const [name, bytes] of some) {
    const alone = await window.workbench.read(name);
    if (alone.length !== bytes.length || alone.some((byte, i) => byte !== bytes[i])) problems.push(`${name}: read() differs from readEach()`);
  }
  return problems;
});
if (wrong.length) {
  console.error(`CHECK FAILED: the page read members wrong:\n${wrong.slice(0, 10).join('\n')}`);
  process.exitCode = 1;
}
const takeOutTimes = [];
for (let i = 0; i < rounds; ++i) {
  takeOutTimes.push(await page.evaluate(async () => {
    const start = performance.now();
    let bytes = 0;
    const names = (await window.workbench.list()).map(({ name }) => name);
    for await (const member of window.workbench.readEach(names)) bytes += member.bytes.length;
    window.takenOut = bytes;
    return performance.now() - start;
  }));
}

// The heaps of the page and of its worker, sampled every 20 ms while the
// saves run; the largest sums are reported.
async function heaps() {
  const pageHeap = (await page.metrics()).JSHeapUsedSize;
  let workerHeap = 0;
  for (const worker of page.workers()) {
    try {
      workerHeap += (await worker.client.send('Runtime.getHeapUsage')).usedSize;
    } catch { /* not reported */ }
  }
  return { pageHeap, workerHeap };
}
let peak = { pageHeap: 0, workerHeap: 0 };
let saving = true;
const sampler = (async () => {
  while (saving) {
    const now = await heaps();
    if (now.pageHeap + now.workerHeap > peak.pageHeap + peak.workerHeap) peak = now;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
})();
const saveTimes = [];
for (let i = 0; i < rounds; ++i) {
  saveTimes.push(await page.evaluate(async (round) => {
    await window.workbench.put('dir00\\file00000.dat', new Uint8Array(1000).fill(round), { modified: 0 });
    const start = performance.now();
    const blob = await window.workbench.build();
    const took = performance.now() - start;
    window.lastBuilt = blob;
    return took;
  }, i));
}
saving = false;
await sampler;
const size = await page.evaluate(() => window.lastBuilt.size);
await browser.close();

const mib = (bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;
const ms = (value) => `${value < 10 ? value.toFixed(1) : value.toFixed(0)} ms`;
const all = (values) => values.map((t) => t.toFixed(0)).join(', ');
const verdict = (met) => (met ? 'met' : '**missed**');

const open = median(openTimes);
const list = median(listTimes);
const takeOut = median(takeOutTimes);
const extract = median(extractTimes);
const save = median(saveTimes);
const heap = peak.pageHeap + peak.workerHeap;
console.log(`The workbench page, ${kMembers} members of 50 KiB (${mib(size)} saved); medians of ${rounds} runs`);
console.log('');
console.log('| Work | page | console programs | target | result |');
console.log('|---|---|---|---|---|');
console.log(`| open and list | ${ms(open)} (${all(openTimes)}) | ${ms(list)} arcdig -l + ${ms(pageStart)} page start | < 1 s and < 1.5× (${ms(1.5 * (list + pageStart))}) | ${verdict(open < 1000 && open < 1.5 * (list + pageStart))} |`);
console.log(`| take everything out (every member read through the engine) | ${ms(takeOut)} (${all(takeOutTimes)}) | ${ms(extract)} arcdig -o ... '*' -d out | ≤ 2× (${ms(2 * extract)}) | ${verdict(takeOut <= 2 * extract)} |`);
console.log(`| save after replacing one member | ${ms(save)} (${all(saveTimes)}) | – | < 1 s | ${verdict(save < 1000)} |`);
console.log(`| JavaScript heap while saving (page + worker, largest sample) | ${mib(heap)} (${mib(peak.pageHeap)} + ${mib(peak.workerHeap)}) | – | < 64 MiB | ${verdict(heap < 64 * 1048576)} |`);
console.log('');
console.log(`Browser launch to engine ready: ${ms(launchToReady)}.`);
