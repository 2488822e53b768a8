// Picture export and import in the page against arcimg on the same STI
// images: the sidecar and palette file byte for byte, every PNG's pixels,
// palette, transparency and offsets (the PNG codecs differ, so the
// compressed bytes may), an unedited export imported back to the STI file
// byte for byte, an editor's edit imported as arcimg imports it, and a
// damaged image or PNG refused with arcimg's message.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { buildDir, call, examples, join, openPage, readFileSync, removeFolder, root, run, temporaryFolder, writeFileSync } from './harness.mjs';

const require = createRequire(join(root, 'web', 'package.json'));
const fastPng = await import(require.resolve('fast-png'));

// What a PNG file shows: size, colour, palette with transparency, offsets
// (the oFFs chunk) and every pixel's sample.
function pictureFacts(bytes) {
  const png = fastPng.decode(bytes);
  let offsets = null;
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'oFFs') offsets = [bytes.readInt32BE(at + 8), bytes.readInt32BE(at + 12), bytes[at + 16]];
    at += 12 + length;
  }
  return { width: png.width, height: png.height, depth: png.depth, channels: png.channels, palette: png.palette, offsets,
    pixels: Buffer.from(png.data.buffer, png.data.byteOffset, png.data.byteLength).toString('base64') };
}

function filesIn(folder) {
  return Object.fromEntries(readdirSync(folder).filter((name) => name !== 'index.html').map((name) => [name, readFileSync(join(folder, name))]));
}

describe('pictures', () => {
  let browser, page, folder, images;
  before(async () => {
    ({ browser, page } = await openPage());
    folder = temporaryFolder();
    images = [];
    for (const archive of examples) {
      const out = join(folder, archive.replace(/.*\//, ''));
      run('arcdig', ['-o', archive, '*.sti', '-d', out]);
      const walk = (dir, prefix) => {
        for (const entry of readdirSync(dir, { withFileTypes: true })) {
          if (entry.isDirectory()) walk(join(dir, entry.name), `${prefix}${entry.name}\\`);
          else images.push({ path: join(dir, entry.name), stored: prefix + entry.name, fileName: entry.name });
        }
      };
      if (existsSync(out)) walk(out, '');
    }
    assert.ok(images.length >= 3, 'the examples hold STI images');
  });
  after(async () => {
    await browser?.close();
    removeFolder(folder);
  });

  test('export gives arcimg export\'s files, and import of them gives the image back byte for byte', async () => {
    for (const image of images) {
      const exported = join(folder, 'arcimg', image.stored.replace(/\\/g, '_'));
      run('arcimg', ['export', image.path, '-d', exported]);
      const expected = filesIn(exported);
      const original = readFileSync(image.path);
      await call(page, 'put', image.stored, original);
      const files = await call(page, 'exportImage', image.stored);
      assert.deepEqual(Object.keys(files).sort(), Object.keys(expected).sort(), image.stored);
      for (const [name, bytes] of Object.entries(expected)) {
        if (name.endsWith('.png')) {
          assert.deepEqual(pictureFacts(files[name]), pictureFacts(bytes), `${image.stored}: ${name}`);
        } else {
          assert.ok(files[name].equals(bytes), `${image.stored}: ${name} differs from arcimg's`);
        }
      }
      const rebuilt = await call(page, 'importImage', image.stored, files);
      assert.ok(rebuilt.equals(original), `${image.stored}: import of the export differs from the image`);
      const fromArcimg = await call(page, 'importImage', image.stored, expected);
      assert.ok(fromArcimg.equals(original), `${image.stored}: import of arcimg's export differs from the image`);
    }
  });

  test('an edit made by ImageMagick imports as arcimg import makes it', async () => {
    const image = images.find((candidate) => candidate.stored.endsWith('grass.sti')) || images[0];
    const edited = join(folder, 'edited');
    run('arcimg', ['export', image.path, '-d', edited]);
    const png = readdirSync(edited).find((name) => name.endsWith('.png'));
    execFileSync('convert', [join(edited, png), '-flip', '-roll', '+3+1', join(edited, png)]);
    const files = filesIn(edited);
    const out = join(folder, 'edited.sti');
    run('arcimg', ['import', '-o', out, join(edited, `${image.fileName}.json`)]);
    const made = await call(page, 'importImage', image.stored, files);
    assert.ok(made.equals(readFileSync(out)), 'the page\'s import differs from arcimg\'s');
    assert.ok(!made.equals(readFileSync(image.path)), 'the edit changed the image');
  });

  test('a picture ImageMagick saved in RGB is refused without remap and mapped with it, as arcimg does', async () => {
    const image = images.find((candidate) => candidate.stored.endsWith('grass.sti')) || images[0];
    const edited = join(folder, 'rgb');
    run('arcimg', ['export', image.path, '-d', edited]);
    const png = readdirSync(edited).find((name) => name.endsWith('.png'));
    execFileSync('convert', [join(edited, png), '-flip', `PNG24:${join(edited, png)}`]);
    const files = filesIn(edited);
    const sidecar = `${image.fileName}.json`;
    const refused = arcimgError(['import', '-o', 'out.sti', sidecar], edited);
    const message = await call(page, 'importImage', image.stored, files).then(() => null, (error) => error.message);
    assert.equal(message, refused);
    run('arcimg', ['import', '--remap', '-o', 'remapped.sti', sidecar], { cwd: edited });
    const remapped = await call(page, 'importImage', image.stored, files, { remap: true });
    assert.ok(remapped.equals(readFileSync(join(edited, 'remapped.sti'))), 'the page\'s --remap import differs from arcimg\'s');
  });

  // arcimg's import rules, which the page calls too: a picture whose colours
  // the palette lacks, and one more picture than the sidecar names, are
  // refused with arcimg's message (run beside the sidecar, so that the paths
  // in it are the page's file names).
  test('an edit with a colour not in the palette, or a picture too many, is refused as arcimg refuses it', async () => {
    const image = images.find((candidate) => candidate.stored.endsWith('grass.sti')) || images[0];
    const cases = [
      {
        name: 'ImageMagick draws a colour the palette lacks',
        edit: (dir, png) => execFileSync('convert', [join(dir, png), '-fill', '#0d0b07', '-draw', 'point 1,1', `PNG8:${join(dir, png)}`]),
        expected: /^Colour not in the palette '/,
      },
      {
        name: 'a picture beyond those the sidecar names',
        edit: (dir, png, count) => writeFileSync(join(dir, extraPicture(png, count)), readFileSync(join(dir, png))),
        expected: /^Picture '.*' is not in the image: its sidecar names /,
      },
    ];
    for (const c of cases) {
      const dir = join(folder, `refused-${cases.indexOf(c)}`);
      run('arcimg', ['export', image.path, '-d', dir]);
      const pngs = readdirSync(dir).filter((name) => name.endsWith('.png')).sort();
      c.edit(dir, pngs[0], pngs.length);
      const refused = arcimgError(['import', '-o', 'out.sti', `${image.fileName}.json`], dir);
      assert.match(refused, c.expected, c.name);
      const message = await call(page, 'importImage', image.stored, filesIn(dir)).then(() => null, (error) => error.message);
      assert.equal(message, refused, c.name);
    }
  });

  test('an edit that moves opaque index-0 pixels gives arcimg\'s warnings and its bytes', async () => {
    const image = images.find((candidate) => candidate.stored.endsWith('soldier.sti'));
    assert.ok(image, 'the examples hold soldier.sti, whose outlines are opaque index-0 pixels');
    const dir = join(folder, 'outlines');
    run('arcimg', ['export', image.path, '-d', dir]);
    const png = readdirSync(dir).filter((name) => name.endsWith('.png')).sort()[0];
    execFileSync('convert', [join(dir, png), '-roll', '+0+1', join(dir, png)]);
    const result = spawnSync(join(buildDir, 'arcimg'), ['import', '-o', 'out.sti', `${image.fileName}.json`], { cwd: dir });
    const stderr = result.stderr.toString();
    assert.equal(result.status, 0, stderr);
    const expected = stderr.split('\n').filter((line) => line.startsWith('arcimg: warning: ')).map((line) => line.slice('arcimg: warning: '.length));
    assert.ok(expected.length > 0, `arcimg warns: ${stderr}`);
    const files = Object.fromEntries(Object.entries(filesIn(dir)).filter(([name]) => name !== 'out.sti').map(([k, v]) => [k, Array.from(v)]));
    const { bytes, warnings } = await page.evaluate(async (name, given) => {
      const decoded = Object.fromEntries(Object.entries(given).map(([k, v]) => [k, Uint8Array.from(v)]));
      const said = [];
      const made = await window.workbench.importImage(name, decoded, { onWarning: (warning) => said.push(warning) });
      return { bytes: Array.from(made), warnings: said };
    }, image.stored, files);
    assert.deepEqual(warnings, expected);
    assert.ok(Buffer.from(bytes).equals(readFileSync(join(dir, 'out.sti'))), 'the page\'s import differs from arcimg\'s');
  });

  test('a damaged image, sidecar or PNG is refused with arcimg\'s message', async () => {
    const image = images.find((candidate) => candidate.stored.endsWith('grass.sti')) || images[0];
    const damaged = join(folder, 'damaged');
    run('arcimg', ['export', image.path, '-d', damaged]);
    const files = filesIn(damaged);
    const png = Object.keys(files).find((name) => name.endsWith('.png'));
    const sidecar = `${image.fileName}.json`;
    const cases = [
      { name: 'image cut short', stored: 'cut.sti', bytes: readFileSync(image.path).subarray(0, 100) },
      { name: 'sidecar not JSON', files: { ...files, [sidecar]: Buffer.from('{ not json') } },
      { name: 'PNG stating 20000 x 20000 RGB pixels', files: { ...files, [png]: statedSize(20000, 20000) } },
      { name: 'PNG cut short', files: { ...files, [png]: files[png].subarray(0, 40) }, prefix: `Damaged PNG '${png}'` },
    ];
    for (const c of cases) {
      let message;
      if (c.bytes) {
        writeFileSync(join(damaged, c.stored), c.bytes);
        const arcimg = arcimgError(['export', c.stored, '-d', 'out'], damaged);
        await call(page, 'put', c.stored, c.bytes);
        message = await call(page, 'exportImage', c.stored).then(() => null, (error) => error.message);
        assert.equal(message, arcimg, c.name);
      } else {
        for (const [name, bytes] of Object.entries(c.files)) writeFileSync(join(damaged, name), bytes);
        const arcimg = arcimgError(['import', '-f', '-o', 'out.sti', sidecar], damaged);
        message = await call(page, 'importImage', image.stored, c.files).then(() => null, (error) => error.message);
        if (c.prefix) {
          assert.ok(message?.startsWith(c.prefix) && arcimg.startsWith(c.prefix), `${c.name}: ${message} / ${arcimg}`);
        } else {
          assert.equal(message, arcimg, c.name);
        }
      }
    }
  });
});

// CRC-32 of a PNG chunk's type and data.
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) {
    c ^= byte;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// A small PNG file whose header states an RGB picture of this size.
function statedSize(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bit depth
  header[9] = 2;  // RGB
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', Buffer.from([0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01])), chunk('IEND', Buffer.alloc(0))]);
}

// The name export gives the picture of one sub-image more than `count`,
// from the name of the first one (NAME.png or NAME-000.png).
function extraPicture(first, count) {
  const stem = first.replace(/(-0+)?\.png$/, '');
  const digits = Math.max(3, String(count).length);
  return `${stem}-${String(count).padStart(digits, '0')}.png`;
}

// arcimg's error message (its first line, without "arcimg: "), run in `cwd`.
function arcimgError(args, cwd) {
  try {
    run('arcimg', args, { cwd, stdio: 'pipe' });
  } catch (error) {
    return error.stderr.toString().split('\n')[0].replace(/^arcimg: /, '');
  }
  throw new Error(`arcimg ${args.join(' ')} succeeded`);
}
