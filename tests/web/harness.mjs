// What the page's tests share: the built page opened from disk in headless
// Chromium (Debian's, driven by puppeteer-core), every request it makes
// recorded, and the console programs run on the same inputs.
//   WORKBENCH_PAGE  the built workbench.html (scripts/workbench prints it)
//   ARCDIG_BUILD    the native build folder with arcdig, arcpack, arcimg
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
// puppeteer-core comes from the page's own packages (web/node_modules).
const require = createRequire(join(root, 'web', 'package.json'));
const puppeteer = require('puppeteer-core');

export const pagePath = resolve(process.env.WORKBENCH_PAGE || join(root, 'build-web', 'workbench.html'));
export const buildDir = resolve(process.env.ARCDIG_BUILD || join(root, 'build'));
export const examples = ['bigitems.slf', 'faces.slf', 'pictures.slf', 'tilesets.slf'].map((name) => join(root, 'examples', name));

// Runs one of the console programs; its standard output as bytes.
export function run(program, args, options = {}) {
  return execFileSync(join(buildDir, program), args, { maxBuffer: 1 << 30, ...options });
}

export function temporaryFolder() {
  return mkdtempSync(join(tmpdir(), 'workbench-test-'));
}

export function removeFolder(folder) {
  rmSync(folder, { recursive: true, force: true });
}

// A browser with the page open: {browser, page, requests}. `requests` lists
// every URL the page asked for, the page itself first.
export async function openPage() {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--allow-file-access-from-files=false'],
  });
  const page = await browser.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => errors.push(error.message));
  // A worker's requests too, where the browser reports them.
  page.on('workercreated', (worker) => worker.client?.on?.('Network.requestWillBeSent', (event) => requests.push(event.request.url)));
  await page.goto(pathToFileURL(pagePath).href);
  await page.evaluate(() => window.workbench.ready);
  return { browser, page, requests, errors };
}

// Puts the file at `path` in the page's file input and opens it with
// workbench.open; what open gives.
export async function openThroughInput(page, path) {
  const input = await page.$('input[type=file]');
  // The page opens what its file input is given; that is waited for (the
  // page counts the files it has finished in data-opened) so that the page's
  // own calls do not interleave with the test's.
  const before = await input.evaluate((element) => {
    element.value = '';   // so that the same file given again is a change too
    return Number(document.body.dataset.opened || 0);
  });
  await input.uploadFile(path);
  await page.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, {}, before);
  return page.evaluate(() => window.workbench.open(document.querySelector('input[type=file]').files[0]));
}

// Calls window.workbench[method](...args) in the page; Uint8Array arguments
// and results cross as arrays of numbers, {fileName: bytes} objects too,
// a Blob result as its bytes. A rejection comes back as {error, ...details}.
export async function call(page, method, ...args) {
  const encoded = args.map(encode);
  const value = await page.evaluate(async (name, given) => {
    const decode = (value) => {
      if (value && value.bytes) return Uint8Array.from(value.bytes);
      if (value && value.files) return Object.fromEntries(Object.entries(value.files).map(([k, v]) => [k, Uint8Array.from(v)]));
      return value;
    };
    const outgoing = async (value) => {
      if (value instanceof Blob) return { bytes: Array.from(new Uint8Array(await value.arrayBuffer())) };
      if (value instanceof Uint8Array) return { bytes: Array.from(value) };
      if (value && typeof value === 'object' && !Array.isArray(value) && Object.values(value).every((v) => v instanceof Uint8Array) && Object.keys(value).length) {
        return { files: Object.fromEntries(Object.entries(value).map(([k, v]) => [k, Array.from(v)])) };
      }
      return { value };
    };
    try {
      return await outgoing(await window.workbench[name](...given.map(decode)));
    } catch (error) {
      return { error: error.message, details: { ...error } };
    }
  }, method, encoded);
  if (value.bytes) return Buffer.from(value.bytes);
  if (value.files) return Object.fromEntries(Object.entries(value.files).map(([k, v]) => [k, Buffer.from(v)]));
  if ('error' in value) {
    const error = new Error(value.error);
    Object.assign(error, value.details);
    throw error;
  }
  return value.value;
}

function encode(value) {
  if (Buffer.isBuffer(value) || value instanceof Uint8Array) return { bytes: Array.from(value) };
  if (value && typeof value === 'object' && !Array.isArray(value) && Object.values(value).every((v) => Buffer.isBuffer(v) || v instanceof Uint8Array)) {
    return { files: Object.fromEntries(Object.entries(value).map(([k, v]) => [k, Array.from(v)])) };
  }
  return value;
}

// The bytes of an SLF archive with these header texts and members
// ([name, bytes] in stored order, data in that order after the header),
// written as given, whatever the names: for archives arcpack would refuse
// to write.
export function slfArchive(libraryName, basePath, members) {
  const header = Buffer.alloc(532);
  header.write(libraryName, 0, 'latin1');
  header.write(basePath, 256, 'latin1');
  header.writeInt32LE(members.length, 512);
  let offset = 532;
  const records = members.map(([name, bytes]) => {
    const record = Buffer.alloc(280);
    record.write(name, 0, 'latin1');
    record.writeUInt32LE(offset, 256);
    record.writeUInt32LE(bytes.length, 260);
    offset += bytes.length;
    return record;
  });
  return Buffer.concat([header, ...members.map(([, bytes]) => Buffer.from(bytes)), ...records]);
}

export { readFileSync, writeFileSync, join };
