// The workbench page's own controls, driven in headless Chromium from
// file:// (no server): open through the file input, browse, filter,
// keyboard, picture view, put back, remove, undo, save, and the messages a
// hostile archive or PNG gives. Run: node --test tests/web/ui_page.test.mjs
// (WORKBENCH_PAGE names the built page; default build-web/workbench.html).
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'web/package.json'));
const puppeteer = require('puppeteer-core');

const pagePath = path.resolve(process.env.WORKBENCH_PAGE || path.join(root, 'build-web/workbench.html'));
const screenshotPath = process.env.WORKBENCH_SCREENSHOT || path.join(path.dirname(pagePath), 'workbench.png');
const examples = path.join(root, 'examples');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'workbench-ui-'));

let browser;
let page;
const pageErrors = [];

// An SLF archive laid out as the format says: 532 header bytes, member
// data, then one 280-byte record per member. Used for names no tool would
// pack (markup in a name) and for damage.
function slf(libraryName, basePath, members) {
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

function scratchFile(name, bytes) {
  const file = path.join(scratch, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, bytes);
  return file;
}

const hostileName = '<img src=x onerror="window.pwned=1">.txt';

async function openArchive(file) {
  const input = await page.$('#open-input');
  const before = await input.evaluate((element) => {
    element.value = '';   // so that the same file given again is a change too
    return Number(document.body.dataset.opened || 0);
  });
  await input.uploadFile(file);
  await page.waitForFunction((n) => Number(document.body.dataset.opened || 0) > n, { timeout: 15000 }, before);
  const shown = await page.$$eval('#archive-select option', (options) => options.filter((o) => o.selected).map((o) => o.textContent));
  assert.deepEqual(shown, [path.basename(file)], await page.$eval('#message', (n) => n.textContent));
}

const rowLabels = () => page.$$eval('#members .row .name', (nodes) => nodes.map((n) => n.textContent));
const selectedLabels = () => page.$$eval('#members .row[aria-selected="true"] .name', (nodes) => nodes.map((n) => n.textContent));
const currentLabel = () => page.$eval('#members .row.current .name', (n) => n.textContent);
const listed = () => page.evaluate(async () => (await window.workbench.list()).map((e) => e.name));
const changeLabels = () => page.$$eval('#changes li span', (nodes) => nodes.map((n) => n.textContent));

async function setView(view) {
  await page.click(`input[name="view"][value="${view}"]`);
}

async function setFilter(pattern) {
  await page.$eval('#filter', (input, value) => {
    input.value = value;
    input.dispatchEvent(new Event('input'));
  }, pattern);
  // The filter may ask the engine; wait until the drawn rows settle.
  let previous = null;
  for (let i = 0; i < 50; i += 1) {
    await new Promise((r) => setTimeout(r, 40));
    const now = JSON.stringify(await rowLabels());
    if (now === previous) return;
    previous = now;
  }
}

// Drops files onto an element as the browser does when files are dragged
// in from the file manager.
async function dropFiles(selector, files) {
  await page.$eval(selector, (target, list) => {
    const data = new DataTransfer();
    for (const f of list) data.items.add(new File([new Uint8Array(f.bytes)], f.name));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
    }
  }, files.map((f) => ({ name: f.name, bytes: [...f.bytes] })));
}

// Drops files and folders from disk onto an element through the browser's
// own drag and drop, so that folders arrive as folder entries.
async function dropPaths(selector, paths) {
  const box = await (await page.$(selector)).boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height - 5;
  const session = await page.createCDPSession();
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await session.send('Input.dispatchDragEvent', { type, x, y, data });
  }
  await session.detach();
}

// Every file below a folder, as {relative path: bytes}.
function treeOf(folder) {
  const out = {};
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out[path.relative(folder, full)] = fs.readFileSync(full).toString('hex');
    }
  };
  walk(folder);
  return out;
}

// What a PNG file holds: every chunk but the compressed pixels as stored,
// and the pixels decoded (two deflaters may pack the same pixels apart).
const { decode: decodePng } = await import(pathToFileURL(path.join(root, 'web/node_modules/fast-png/lib/index.js')).href);
function pngFacts(bytes) {
  const buffer = Buffer.from(bytes);
  const chunks = [];
  for (let at = 8; at + 8 <= buffer.length;) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString('latin1', at + 4, at + 8);
    if (type !== 'IDAT') chunks.push(`${type} ${buffer.toString('hex', at + 8, at + 8 + length)}`);
    at += 12 + length;
  }
  return { chunks, pixels: Buffer.from(decodePng(buffer).data).toString('hex') };
}

const tool = (name) => path.join(process.env.ARCDIG_BUILD || path.join(root, 'build'), name);

async function downloadsInto(folder) {
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
}

async function waitForFile(file) {
  for (let i = 0; i < 100 && !fs.existsSync(file); i += 1) await new Promise((r) => setTimeout(r, 100));
  assert.ok(fs.existsSync(file), `${file} arrived`);
}

// The picked folder: a stand-in for the browser's folder picker that
// records what the page writes into window.written, {path: bytes}.
async function pickFolderStandIn() {
  await page.evaluate(() => {
    window.written = {};
    const folder = (prefix) => ({
      name: prefix || 'picked',
      async getDirectoryHandle(name) { return folder(`${prefix}${name}/`); },
      async getFileHandle(name) {
        const key = prefix + name;
        return {
          async createWritable() {
            const parts = [];
            return { async write(bytes) { parts.push(...bytes); }, async close() { window.written[key] = parts; } };
          },
        };
      },
    });
    window.showDirectoryPicker = async () => folder('');
  });
}

async function waitForChanges(count) {
  await page.waitForFunction((n) => document.querySelectorAll('#changes li').length === n, { timeout: 15000 }, count);
}

before(async () => {
  assert.ok(fs.existsSync(pagePath), `the page ${pagePath} is built`);
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  page.on('pageerror', (err) => pageErrors.push(err.message));
  // Leaving a page with unsaved changes asks first; the tests leave.
  page.on('dialog', (dialog) => dialog.accept());
});

// Each test starts from the page as it opens from disk.
beforeEach(async () => {
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => Boolean(window.workbench && window.workbench.ready));
  await page.evaluate(() => window.workbench.ready);
});

after(async () => {
  if (browser) await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

test('an archive opened through the file input shows its names in the tree and the list, with the header', async () => {
  await openArchive(path.join(examples, 'faces.slf'));
  await setView('list');
  const names = await listed();
  assert.deepEqual([...await rowLabels()].sort(), [...names].sort());
  assert.deepEqual(await page.$$eval('#members .row .size', (n) => n.map((x) => x.textContent)).then((s) => s.length), names.length);

  await setView('tree');
  const top = await rowLabels();
  assert.deepEqual(top, ['face33', 'talk', 'fox.sti', 'ivan.sti', 'speck.sti']);
  assert.match(await page.$eval('#counts', (n) => n.textContent), /^6 members, 5,484 bytes/);
  const header = await page.$$eval('#header-fields dt', (terms) => Object.fromEntries(
    terms.map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
  assert.equal(header['base path'], 'faces\\');
  assert.equal(header['entry count'], '6');
  assert.equal(header['sort marker'], '0xFFFF');
  assert.equal(header.version, '0x0200');
  assert.ok(await page.$eval('#findings', (n) => n.children.length > 0));
});

test('stored names are shown as text, never as markup; members as text or bytes', async () => {
  const file = scratchFile('hostile.slf', slf('hostile.slf', 'x\\', [
    [hostileName, Buffer.from('hello <b>there</b>\n')],
    ['docs\\<b>bold</b>.txt', Buffer.from('text\n')],
    ['data.bin', Buffer.from([...Array(40).keys()])],
    ['bad.sti', Buffer.concat([Buffer.from('STCI'), Buffer.alloc(60, 0xff)])],
  ]));
  await openArchive(file);
  await setView('list');
  assert.deepEqual((await rowLabels()).sort(), ['bad.sti', 'data.bin', 'docs\\<b>bold</b>.txt', hostileName].sort());
  assert.equal(await page.$('#members img, #members b'), null);
  // The check's findings as opened: names Windows cannot create.
  const warnings = await page.$$eval('#findings li.warning', (items) => items.map((li) => li.textContent));
  assert.ok(warnings.some((w) => w.includes(hostileName)), warnings.join('\n'));
  assert.equal(await page.$('#findings img, #findings b'), null);

  const look = async (label) => {
    const index = (await rowLabels()).indexOf(label);
    await page.click(`#members .row:nth-child(${index + 1})`);
    await page.waitForFunction((name) => document.getElementById('look-title').textContent === name
      && document.querySelector('#look-body pre'), {}, label);
    return page.$eval('#look-body pre', (pre) => ({ kind: pre.className, text: pre.textContent }));
  };
  assert.deepEqual(await look(hostileName), { kind: 'text', text: 'hello <b>there</b>\n' });
  assert.equal(await page.$('#look-body img, #look-body b, #look-title img'), null);
  const hex = await look('data.bin');
  assert.equal(hex.kind, 'hex');
  assert.equal(hex.text.split('\n')[0], '00000000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f  ................');
  assert.equal(hex.text.split('\n')[2], '00000020  20 21 22 23 24 25 26 27                           !"#$%&\'');
  assert.equal(await page.evaluate(() => window.pwned), undefined);

  // A damaged picture gives a message where it would be shown.
  await page.click(`#members .row:nth-child(${(await rowLabels()).indexOf('bad.sti') + 1})`);
  await page.waitForSelector('#look-body p.error', { timeout: 15000 });
  assert.match(await page.$eval('#look-body p.error', (n) => n.textContent), /^Cannot show bad\.sti: ./);
});

test('the list sorts by name, size and stored order', async () => {
  await openArchive(path.join(examples, 'bigitems.slf'));
  await setView('list');
  const sizes = () => page.$$eval('#members .row .size', (n) => n.map((x) => Number(x.textContent.replace(/,/g, ''))));
  await page.click('#columns [data-sort="size"]');
  const up = await sizes();
  assert.deepEqual(up, [...up].sort((a, b) => a - b));
  await page.click('#columns [data-sort="size"]');
  assert.deepEqual(await sizes(), [...up].reverse());
  await page.click('#columns [data-sort="order"]');
  assert.deepEqual(await rowLabels(), await listed());
  await page.click('#columns [data-sort="name"]');
});

test('several archives opened at once each keep their own changes', async () => {
  const input = await page.$('#open-input');
  await input.uploadFile(path.join(examples, 'bigitems.slf'), path.join(examples, 'tilesets.slf'));
  await page.waitForFunction(() => [...document.querySelectorAll('#archive-select option')]
    .some((o) => o.selected && o.textContent === 'tilesets.slf'), { timeout: 15000 });
  assert.ok(await page.$eval('#archive-choice', (n) => !n.hidden));
  await setView('list');
  await setFilter('50\\grass.sti');
  await page.click('#members .row');
  await page.click('#remove-selected');
  await waitForChanges(1);
  await setFilter('');

  const choose = async (name) => {
    const value = await page.$$eval('#archive-select option', (options, n) =>
      options.filter((o) => o.textContent === n).pop().value, name);
    await page.select('#archive-select', value);
    await page.waitForFunction((n) => document.querySelector('#header-fields dd').textContent === n, {}, name);
  };
  await choose('bigitems.slf');
  await waitForChanges(0);
  assert.ok((await listed()).includes('gun01.sti'));
  await choose('tilesets.slf');
  await waitForChanges(1);
  assert.ok(!(await listed()).includes('50\\grass.sti'));
});

test('the filter matches by arcdig\'s wildcard rules', async () => {
  await openArchive(path.join(examples, 'tilesets.slf'));
  await setView('list');
  const cases = [
    { pattern: '49\\*', want: ['49\\grass.sti', '49\\Rock.sti', '49\\trees\\palm.sti', '49\\water.sti'] },
    { pattern: '*rock*', want: ['49\\Rock.sti'] },            // A-Z folded
    { pattern: '?\\*', want: ['0\\grass.sti', '0\\water.sti'] }, // one byte, then anything
    { pattern: '*\\palm.sti', want: ['49\\trees\\palm.sti'] },  // '*' crosses backslashes
    { pattern: 'grass.sti', want: [] },                        // the whole name must match
    { pattern: '4[9]\\*', want: [] },                          // brackets are not special
  ];
  for (const c of cases) {
    await setFilter(c.pattern);
    assert.deepEqual((await rowLabels()).sort(), [...c.want].sort(), c.pattern);
  }
  await setFilter('');
  assert.equal((await rowLabels()).length, (await listed()).length);
});

test('the keyboard moves, opens folders, selects all, finds by typing and removes', async () => {
  await openArchive(path.join(examples, 'faces.slf'));
  await page.focus('#members');
  await page.keyboard.press('Home');
  assert.equal(await currentLabel(), 'face33');
  await page.keyboard.press('ArrowRight');                  // opens face33
  await page.keyboard.press('ArrowRight');                  // onto its first member
  assert.equal(await currentLabel(), 'ivan.sti');
  await page.keyboard.press('ArrowDown');
  assert.equal(await currentLabel(), 'speck.sti');
  await page.keyboard.press('ArrowLeft');                   // back to the folder
  assert.equal(await currentLabel(), 'face33');
  await page.keyboard.press('Enter');                       // closes it
  assert.deepEqual(await rowLabels(), ['face33', 'talk', 'fox.sti', 'ivan.sti', 'speck.sti']);

  await page.keyboard.type('fo');                           // type-to-find
  assert.equal(await currentLabel(), 'fox.sti');
  await new Promise((r) => setTimeout(r, 900));
  await page.keyboard.type('s');
  assert.equal(await currentLabel(), 'speck.sti');

  await page.keyboard.press('End');
  assert.equal(await currentLabel(), 'speck.sti');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('look-title').textContent === 'speck.sti');
  await page.keyboard.down('Control');
  await page.keyboard.press('ArrowUp');                     // moves without selecting
  await page.keyboard.up('Control');
  await page.keyboard.press(' ');                           // adds ivan.sti
  assert.deepEqual(await selectedLabels(), ['ivan.sti', 'speck.sti']);
  await page.keyboard.press(' ');                           // takes it away again
  assert.deepEqual(await selectedLabels(), ['speck.sti']);

  await page.keyboard.press('Home');
  await page.keyboard.down('Shift');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.up('Shift');
  assert.deepEqual(await selectedLabels(), ['face33', 'talk', 'fox.sti']);
  assert.match(await page.$eval('#counts', (n) => n.textContent), /4 selected/);

  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  assert.equal((await selectedLabels()).length, 5);
  assert.match(await page.$eval('#counts', (n) => n.textContent), /6 selected/);

  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await currentLabel(), 'fox.sti');
  await page.keyboard.press('Delete');
  await waitForChanges(1);
  assert.ok(!(await listed()).includes('fox.sti'));
  assert.deepEqual(await changeLabels(), ['removed fox.sti']);
  await page.click('#undo');
  await waitForChanges(0);
  assert.ok((await listed()).includes('fox.sti'));
});

test('a picture shows every sub-image, enlarged without smoothing, and plays', async () => {
  await openArchive(path.join(examples, 'pictures.slf'));
  await page.click('#members .row');                         // opens anims
  await page.click('#members .row:nth-child(2)');            // anims\soldier.sti
  await page.waitForSelector('#look-body figure.frame canvas', { timeout: 15000 });
  const frames = await page.$$eval('#look-body figure.frame', (n) => n.length);
  const files = await page.evaluate(async () => Object.keys(await window.workbench.exportImage('anims\\soldier.sti')));
  assert.equal(frames, files.filter((f) => f.endsWith('.png')).length);

  // Each picture pixel covers zoom x zoom canvas pixels of one colour.
  const blocks = await page.$eval('#look-body figure.frame canvas', (canvas) => {
    const zoom = Number(/shown (\d+)×/.exec(document.getElementById('look-body').textContent)[1]);
    const g = canvas.getContext('2d');
    const data = g.getImageData(0, 0, canvas.width, canvas.height).data;
    let opaque = 0; let mixed = 0;
    for (let y = 0; y + zoom <= canvas.height; y += zoom) {
      for (let x = 0; x + zoom <= canvas.width; x += zoom) {
        const at = (px, py) => data.slice((py * canvas.width + px) * 4, (py * canvas.width + px) * 4 + 4).join();
        const first = at(x, y);
        if (data[(y * canvas.width + x) * 4 + 3]) opaque += 1;
        for (let dy = 0; dy < zoom; dy += 1) for (let dx = 0; dx < zoom; dx += 1) if (at(x + dx, y + dy) !== first) mixed += 1;
      }
    }
    return { zoom, opaque, mixed };
  });
  assert.ok(blocks.zoom > 1, 'small pictures are enlarged');
  assert.ok(blocks.opaque > 0, 'the sub-image is drawn');
  assert.equal(blocks.mixed, 0, 'no smoothing between pixels');

  const player = await page.$('[data-role="player"]');
  assert.ok(player, 'a player for the animation');
  const before = await page.$eval('[data-role="player"] canvas', (c) => c.toDataURL());
  await page.click('[data-role="player"] button');
  await page.waitForFunction((shot) => document.querySelector('[data-role="player"] canvas').toDataURL() !== shot, { timeout: 5000 }, before);
  await page.click('[data-role="player"] button');

  // The screenshot of the page (README's docs/workbench.png is one, made by
  // scripts/workbench --screenshot): the picture shown, at a window size
  // that keeps the file small.
  await page.setViewport({ width: 1000, height: 650 });
  fs.mkdirSync(path.dirname(screenshotPath), { recursive: true });
  await page.screenshot({ path: screenshotPath });
  await page.setViewport({ width: 1280, height: 800 });
});

test('an unedited PNG dropped onto a sub-image puts the picture back unchanged; a damaged one gives a message', async () => {
  await openArchive(path.join(examples, 'pictures.slf'));
  await setView('list');
  await setFilter('tiles\\grass.sti');
  await page.click('#members .row');
  await page.waitForSelector('#look-body figure.frame canvas', { timeout: 15000 });
  const { original, pngName, png } = await page.evaluate(async () => {
    const files = await window.workbench.exportImage('tiles\\grass.sti');
    const key = Object.keys(files).find((k) => k.endsWith('.png'));
    return { original: [...await window.workbench.read('tiles\\grass.sti')], pngName: key.split(/[\\/]/).pop(), png: [...files[key]] };
  });
  await dropFiles('#look-body figure.frame', [{ name: pngName, bytes: png }]);
  await waitForChanges(1);
  assert.match((await changeLabels())[0], /^replaced sub-image 0 of tiles\\grass\.sti/);
  const after = await page.evaluate(async () => [...await window.workbench.read('tiles\\grass.sti')]);
  assert.deepEqual(after, original);

  await page.waitForSelector('#look-body figure.frame canvas', { timeout: 15000 });
  await dropFiles('#look-body figure.frame', [{ name: pngName, bytes: [...Buffer.from('not a picture')] }]);
  await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 15000 });
  assert.match(await page.$eval('#message', (n) => n.textContent), /was not taken for tiles\\grass\.sti/);
  assert.equal((await changeLabels()).length, 1);
});

test('an RGB picture from an editor is refused, or mapped onto the palette as arcimg import --remap does', async () => {
  const exported = path.join(scratch, 'remap');
  execFileSync(tool('arcimg'), ['export', '-a', path.join(examples, 'pictures.slf'), '-d', exported, 'tiles\\grass.sti']);
  const sidecar = JSON.parse(fs.readFileSync(path.join(exported, 'tiles', 'grass.sti.json'), 'utf8'));
  const pngName = sidecar.subImages[0].file;
  const png = path.join(exported, 'tiles', pngName);
  execFileSync('convert', [png, `PNG24:${png}`]);            // the editor saves it in RGB
  execFileSync(tool('arcimg'), ['import', '--remap', '-o', path.join(scratch, 'remapped.sti'), path.join(exported, 'tiles', 'grass.sti.json')]);

  await openArchive(path.join(examples, 'pictures.slf'));
  await setView('list');
  await setFilter('tiles\\grass.sti');
  await page.click('#members .row');
  await page.waitForSelector('#look-body figure.frame canvas', { timeout: 15000 });
  await page.evaluate(() => { document.getElementById('message').hidden = true; });
  await dropFiles('#look-body figure.frame', [{ name: pngName, bytes: [...fs.readFileSync(png)] }]);
  await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 15000 });
  assert.match(await page.$eval('#message', (n) => n.textContent), /was not taken for tiles\\grass\.sti/);
  assert.equal((await changeLabels()).length, 0);

  await page.click('#remap');
  await dropFiles('#look-body figure.frame', [{ name: pngName, bytes: [...fs.readFileSync(png)] }]);
  await waitForChanges(1);
  const taken = await page.evaluate(async () => [...await window.workbench.read('tiles\\grass.sti')]);
  assert.deepEqual(Buffer.from(taken), fs.readFileSync(path.join(scratch, 'remapped.sti')));
});

test('files dropped onto a folder are added below it, replaced when present, and undone', async () => {
  await openArchive(path.join(examples, 'faces.slf'));
  await page.click('#members .row');                         // opens face33
  const ivan = await page.evaluate(async () => [...await window.workbench.read('face33\\ivan.sti')]);
  const before = await listed();
  await dropFiles('#members .row.folder', [
    { name: 'new.txt', bytes: [...Buffer.from('added\n')] },
    { name: 'IVAN.STI', bytes: [...Buffer.from('replaced')] },
  ]);
  await waitForChanges(1);
  const names = await listed();
  assert.ok(names.includes('face33\\new.txt'));
  assert.equal(names.length, before.length + 1);
  assert.match((await changeLabels())[0], /added 1, replaced 1 members below face33\\/);

  await dropFiles('#members .row.folder', [{ name: 'second.txt', bytes: [...Buffer.from('2')] }]);
  await waitForChanges(2);
  await page.click('#changes li:first-child button');       // undoes the first, keeps the second
  await waitForChanges(1);
  assert.deepEqual((await listed()).sort(), [...before, 'face33\\second.txt'].sort());
  assert.deepEqual(await page.evaluate(async () => [...await window.workbench.read('face33\\ivan.sti')]), ivan);
  await page.click('#undo');
  await waitForChanges(0);
  assert.deepEqual(await listed(), before);
});

test('a folder dropped onto the names puts its files back at their paths below it', async () => {
  await openArchive(path.join(examples, 'faces.slf'));
  const folder = path.join(scratch, 'faces-edited');
  scratchFile('faces-edited/face33/speck.sti', 'a new speck');
  scratchFile('faces-edited/talk/deeper/hello.txt', 'hello\n');
  scratchFile('faces-edited/fox.sti', 'a new fox');
  await dropPaths('#members', [folder]);
  await waitForChanges(1);
  assert.match((await changeLabels())[0], /^added 1, replaced 2 members below the top$/);
  const read = (name) => page.evaluate(async (n) => new TextDecoder().decode(await window.workbench.read(n)), name);
  assert.equal(await read('face33\\speck.sti'), 'a new speck');
  assert.equal(await read('talk\\deeper\\hello.txt'), 'hello\n');
  assert.equal(await read('fox.sti'), 'a new fox');
  assert.equal((await listed()).length, 7);
  await page.click('#undo');
  await waitForChanges(0);
});

test('everything taken out as a ZIP download equals arcdig\'s extraction', async () => {
  await openArchive(path.join(examples, 'faces.slf'));
  const downloads = fs.mkdtempSync(path.join(scratch, 'zip-'));
  await downloadsInto(downloads);
  await page.evaluate(() => { window.showDirectoryPicker = undefined; });
  await page.click('#take-all');
  await waitForFile(path.join(downloads, 'faces.zip'));
  const unzipped = path.join(downloads, 'unzipped');
  execFileSync('unzip', ['-q', path.join(downloads, 'faces.zip'), '-d', unzipped]);
  const extracted = path.join(downloads, 'arcdig');
  execFileSync(tool('arcdig'), [path.join(examples, 'faces.slf'), '*', '-d', extracted]);
  assert.deepEqual(treeOf(unzipped), treeOf(extracted));
});

// Where a taken-out member goes is decided by the engine with arcdig's own
// rule: each name placed, or refused, as arcdig -d places or refuses it.
test('hostile names are taken out or refused exactly as arcdig -d takes them', async () => {
  const names = ['..\\evil.txt', 'ok.txt', '\\rooted.txt', 'c:drive.txt', 'sub\\..\\up.txt', 'sub\\..x\\fine.txt',
    'sub/slash.txt', 'dir\\.\\dot.txt', 'a\\..', 'x..\\y.txt'];
  const archive = path.join(scratch, 'hostile-places.slf');
  fs.writeFileSync(archive, slf('hostile', '', names.map((name, i) => [name, Buffer.from(`member ${i}\n`)])));
  const extracted = path.join(scratch, 'hostile-arcdig');
  const refusedByArcdig = names.filter((name) => {
    try {
      execFileSync(tool('arcdig'), ['-o', archive, name, '-d', extracted], { stdio: 'pipe' });
      return false;
    } catch (error) {
      assert.match(error.stderr.toString(), /^arcdig: Unsafe path /, name);
      return true;
    }
  });
  await openArchive(archive);
  const inside = await page.evaluate((given) => window.workbench.staysInside(given), names);
  assert.deepEqual(names.filter((_, i) => !inside[i]), refusedByArcdig);
  await pickFolderStandIn();
  await page.click('#take-all');
  await page.waitForFunction(() => /taken out into picked/.test(document.getElementById('message').textContent), { timeout: 15000 });
  const written = await page.evaluate(() => window.written);
  const got = Object.fromEntries(Object.entries(written).map(([key, bytes]) => [key, Buffer.from(bytes).toString('hex')]));
  assert.deepEqual(got, treeOf(extracted));
  const message = await page.$eval('#message', (element) => element.textContent);
  assert.ok(message.includes(`Not taken (unsafe path): ${refusedByArcdig.join(', ')}`), message);
});

test('a folder of the tree taken out into a picked folder, pictures as arcimg exports them', async () => {
  await openArchive(path.join(examples, 'pictures.slf'));
  await pickFolderStandIn();
  await page.click('#as-pictures');
  await page.focus('#members');
  await page.keyboard.press('Home');                        // anims
  await page.click('#take-selected');
  await page.waitForFunction(() => /taken out into picked/.test(document.getElementById('message').textContent), { timeout: 15000 });
  const written = await page.evaluate(() => window.written);
  const exported = path.join(scratch, 'arcimg');
  execFileSync(tool('arcimg'), ['export', '-a', path.join(examples, 'pictures.slf'), '-d', exported, 'anims\\*']);
  const want = treeOf(exported);
  delete want['index.html'];
  const got = Object.fromEntries(Object.entries(written).map(([k, v]) => [k, Buffer.from(v).toString('hex')]));
  assert.deepEqual(Object.keys(got).sort(), Object.keys(want).sort());
  for (const [name, bytes] of Object.entries(want)) {
    if (name.endsWith('.png')) assert.deepEqual(pngFacts(Buffer.from(got[name], 'hex')), pngFacts(Buffer.from(bytes, 'hex')), name);
    else assert.equal(got[name], bytes, name);
  }
});

test('save downloads the archive that build() makes; the removal is in it', async () => {
  await openArchive(path.join(examples, 'bigitems.slf'));
  await setView('list');
  await setFilter('knife01.sti');
  await page.click('#members .row');
  await page.click('#remove-selected');
  await waitForChanges(1);
  await setFilter('');

  const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#save');
  const saved = path.join(downloads, 'bigitems.slf');
  for (let i = 0; i < 100 && !fs.existsSync(saved); i += 1) await new Promise((r) => setTimeout(r, 100));
  assert.ok(fs.existsSync(saved), 'the download arrived');
  const built = await page.evaluate(async () => [...new Uint8Array(await (await window.workbench.build()).arrayBuffer())]);
  assert.deepEqual([...fs.readFileSync(saved)], built);
  assert.ok(!Buffer.from(built).includes(Buffer.from('knife01.sti')));
  assert.deepEqual(fs.readFileSync(path.join(examples, 'bigitems.slf')).length > 0, true);
});

test('an archive dropped onto the page opens', async () => {
  const bytes = [...fs.readFileSync(path.join(examples, 'bigitems.slf'))];
  await dropFiles('#look', [{ name: 'dropped.slf', bytes }]);
  await page.waitForFunction(() => [...document.querySelectorAll('#archive-select option')]
    .some((o) => o.selected && o.textContent === 'dropped.slf'), { timeout: 15000 });
  await page.waitForFunction(() => /^5 members/.test(document.getElementById('counts').textContent));
});

test('names that would lead outside the picked folder are not taken out, and say so', async () => {
  const file = scratchFile('escape.slf', slf('escape.slf', 'x\\', [
    ['..\\evil.txt', Buffer.from('out')],
    ['\\rooted.txt', Buffer.from('out')],
    ['c:drive.txt', Buffer.from('out')],
    ['ok\\fine.txt', Buffer.from('in')],
  ]));
  await openArchive(file);
  await pickFolderStandIn();
  await page.click('#take-all');
  await page.waitForFunction(() => /taken out into picked/.test(document.getElementById('message').textContent), { timeout: 15000 });
  const message = await page.$eval('#message', (n) => n.textContent);
  assert.match(message, /^1 file\(s\) taken out into picked\./);
  for (const name of ['..\\evil.txt', '\\rooted.txt', 'c:drive.txt']) assert.ok(message.includes(name), name);
  assert.deepEqual(Object.keys(await page.evaluate(() => window.written)), ['ok/fine.txt']);
});

test('a save the engine refuses shows its findings and downloads nothing', async () => {
  await openArchive(path.join(examples, 'bigitems.slf'));
  await page.focus('#members');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Delete');
  await waitForChanges(1);
  const downloads = fs.mkdtempSync(path.join(scratch, 'refused-'));
  await downloadsInto(downloads);
  const refusal = await page.evaluate(() => window.workbench.build().then(() => null, (err) => err.message));
  assert.ok(refusal, 'build() refuses an archive without members');
  await page.click('#save');
  await page.waitForFunction(() => /^Not saved/.test(document.getElementById('message').textContent), { timeout: 15000 });
  assert.ok((await page.$eval('#message', (n) => n.textContent)).includes(refusal));
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(fs.readdirSync(downloads), []);
  await page.click('#undo');
  await waitForChanges(0);
});

test('Stop ends long work in the engine and keeps the changes made', async () => {
  // A picture of noise large enough that decoding it for the preview takes
  // a while: made by Pillow, turned into an STI image by arcimg, packed by
  // arcpack beside a small member.
  const folder = path.join(scratch, 'slow');
  fs.mkdirSync(folder, { recursive: true });
  execFileSync('/usr/bin/python3', ['-c', `
import os, sys
from PIL import Image
side = 4000
picture = Image.frombytes('P', (side, side), os.urandom(side * side))
picture.putpalette(bytes(range(256)) * 3)
picture.save(sys.argv[1])`, path.join(scratch, 'noise.png')]);
  execFileSync(tool('arcimg'), ['import', '-o', path.join(folder, 'noise.sti'), path.join(scratch, 'noise.png')]);
  fs.writeFileSync(path.join(folder, 'small.txt'), 'small\n');
  execFileSync(tool('arcpack'), [path.join(scratch, 'slow.slf'), folder]);
  await openArchive(path.join(scratch, 'slow.slf'));

  await page.click('#members .row:nth-child(2)');           // small.txt
  await page.click('#remove-selected');
  await waitForChanges(1);
  await page.click('#members .row');                         // noise.sti
  await page.waitForSelector('#stop:not([hidden])', { timeout: 15000 });
  assert.match(await page.$eval('#busy-text', (n) => n.textContent), /^Decoding noise\.sti… \d+\.\d s$/);
  await page.click('#stop');
  await page.waitForFunction(() => /^Stopped\. 1 change\(s\) kept\./.test(document.getElementById('message').textContent), { timeout: 15000 });
  assert.deepEqual(await listed(), ['noise.sti']);
  assert.deepEqual(await changeLabels(), ['removed small.txt']);
  await page.click('#undo');
  await waitForChanges(0);
  assert.deepEqual(await listed(), ['noise.sti', 'small.txt']);
});

test('a damaged archive gives a message on the page and the page goes on working', async () => {
  const file = scratchFile('damaged.slf', Buffer.from('this is not an archive'));
  const input = await page.$('#open-input');
  await input.uploadFile(file);
  await page.waitForFunction(() => /damaged\.slf/.test(document.getElementById('message').textContent), { timeout: 15000 });
  await openArchive(path.join(examples, 'faces.slf'));
  assert.ok((await rowLabels()).length > 0);
  assert.deepEqual(pageErrors, []);
});
