// Saving in the page against arcpack on the same changes: build() after
// put and remove gives, byte for byte, what arcpack --update (with its
// --remove) writes from the same files; a put of a member's own bytes
// leaves it as it is; a result the loaders would not serve is refused with
// the findings; check() of a built Blob finds what arcpack --check does.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, utimesSync } from 'node:fs';
import { basename, dirname } from 'node:path';
import { call, examples, join, openPage, openThroughInput, readFileSync, removeFolder, run, slfArchive, temporaryFolder, writeFileSync } from './harness.mjs';

// One second past 2020-01-01, in whole seconds so that a file's
// modification time and the page's milliseconds agree.
const kModified = Date.UTC(2020, 0, 1, 0, 0, 1);

// arcpack --check -v's finding lines, without the closing tally, whatever
// its status.
function arcpackCheck(archive) {
  let out;
  try {
    out = run('arcpack', ['--check', '-v', archive], { stdio: 'pipe' });
  } catch (error) {
    out = error.stdout;
  }
  return out.toString('latin1').split('\n').filter(Boolean).slice(0, -1);
}

// What a run of arcpack printed on standard error and its first error
// line's message ("arcpack: " taken off each line), whatever its status.
function arcpackRefusal(args) {
  try {
    run('arcpack', args, { stdio: 'pipe' });
  } catch (error) {
    return error.stderr.toString().split('\n').filter(Boolean).map((line) => line.replace(/^arcpack: /, ''));
  }
  throw new Error(`arcpack ${args.join(' ')} succeeded`);
}

// Archives that arcpack would not write, each with what makes it so: names
// arcdig refuses to extract (rooted, a '..' folder, a drive), a base path
// it refuses, names Windows cannot create, a picture the game cannot load,
// bytes no record covers.
const hostileArchives = {
  'unsafe-names.slf': slfArchive('unsafe', '', [['..\\evil.txt', 'x'], ['ok.txt', 'fine\n'], ['\\rooted.txt', 'r'], ['c:drive.txt', 'd']]),
  'unsafe-base.slf': slfArchive('base', '..\\up\\', [['a.txt', 'a']]),
  'windows-names.slf': slfArchive('windows', 'w\\', [['bad.sti', 'not a picture'], ['con.txt', 'c'], ['name?.txt', 'q'], ['trailing. ', 't']]),
  'uncovered.slf': (() => {
    const bytes = slfArchive('short', '', [['a.txt', 'aaaa'], ['b.txt', 'bbbb']]);
    bytes.writeInt32LE(1, 512);  // the entry count leaves the second record out
    return Buffer.concat([bytes.subarray(0, 532 + 8), bytes.subarray(532 + 8 + 280)]);
  })(),
};

function findingLines(findings) {
  return findings.map(({ name, severity, message }) => `${name === undefined ? 'header' : `'${name}'`}: ${severity}: ${message}`);
}

describe('saving', () => {
  let browser, page, folder;
  before(async () => {
    ({ browser, page } = await openPage());
    folder = temporaryFolder();
  });
  after(async () => {
    await browser?.close();
    removeFolder(folder);
  });

  // Writes the files to put below `into` with the fixed time.
  function writeFiles(into, files) {
    for (const [name, bytes] of Object.entries(files)) {
      const path = join(into, ...name.split('\\'));
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, bytes);
      utimesSync(path, kModified / 1000, kModified / 1000);
    }
  }

  test('build() after put and remove equals arcpack --update and --remove on each example', async () => {
    for (const archive of examples) {
      const listed = await (async () => { await openThroughInput(page, archive); return call(page, 'list'); })();
      const [first, second] = listed;
      const files = { [first.name]: Buffer.from(`replaced ${first.name}`), 'added\\new.txt': Buffer.from('a new member\n') };
      const removes = listed.length > 2 ? [second.name] : [];
      for (const [name, bytes] of Object.entries(files)) await call(page, 'put', name, bytes, { modified: kModified });
      for (const name of removes) await call(page, 'remove', name);
      const built = await call(page, 'build');

      const work = join(folder, basename(archive, '.slf'));
      mkdirSync(work, { recursive: true });
      const copy = join(work, basename(archive));
      copyFileSync(archive, copy);
      writeFiles(join(work, 'files'), files);
      run('arcpack', ['--update', ...removes.map((name) => `--remove=${name}`), copy, join(work, 'files')]);
      assert.ok(built.equals(readFileSync(copy)), `${archive}: the page's archive differs from arcpack's`);
      assert.deepEqual(findingLines(await call(page, 'check', built)), arcpackCheck(copy), archive);
    }
  });

  test('a put of a member\'s own bytes leaves the archive as it was', async () => {
    const archive = examples[0];
    await openThroughInput(page, archive);
    const [first] = await call(page, 'list');
    await call(page, 'put', first.name, await call(page, 'read', first.name), { modified: kModified });
    assert.ok((await call(page, 'build')).equals(readFileSync(archive)));
  });

  test('an archive the loaders would not serve is refused with the findings', async () => {
    await openThroughInput(page, examples[0]);
    await call(page, 'put', 'bad\\name?.txt', Buffer.from('x'), { modified: kModified });
    const refusal = await call(page, 'build').then(() => null, (error) => error);
    assert.ok(refusal, 'build() refused');
    assert.match(refusal.message, /^Not game-ready, archive not written '/);
    assert.ok(refusal.findings.some((finding) => finding.severity === 'error' && finding.name === 'bad\\name?.txt'),
      JSON.stringify(refusal.findings));
  });

  test('findings() equal arcpack --check on each example and on archives arcpack would not write', async () => {
    const archives = [...examples];
    for (const [name, bytes] of Object.entries(hostileArchives)) {
      archives.push(join(folder, name));
      writeFileSync(join(folder, name), bytes);
    }
    for (const archive of archives) {
      await openThroughInput(page, archive);
      const lines = findingLines(await call(page, 'findings'));
      assert.deepEqual(lines, arcpackCheck(archive), archive);
      if (!archive.startsWith(folder)) continue;
      assert.ok(lines.some((line) => line.includes(': error: ') || line.includes(': warning: ')), `${archive}: ${lines}`);
    }
  });

  test('build() refuses a member it cannot carry over as arcpack --update does, and takes the archive once it is removed', async () => {
    const archive = join(folder, 'carry.slf');
    writeFileSync(archive, hostileArchives['unsafe-names.slf']);
    await openThroughInput(page, archive);
    const files = { 'added.txt': Buffer.from('added\n') };
    for (const [name, bytes] of Object.entries(files)) await call(page, 'put', name, bytes, { modified: kModified });
    const work = join(folder, 'carry');
    mkdirSync(work, { recursive: true });
    writeFiles(join(work, 'files'), files);
    const copy = join(work, 'carry.slf');
    copyFileSync(archive, copy);
    const message = await call(page, 'build').then(() => null, (error) => error.message);
    assert.equal(message, arcpackRefusal(['--update', copy, join(work, 'files')])[0]);

    const removes = ['..\\evil.txt', '\\rooted.txt', 'c:drive.txt'];
    for (const name of removes) await call(page, 'remove', name);
    const built = await call(page, 'build');
    run('arcpack', ['--update', ...removes.map((name) => `--remove=${name}`), copy, join(work, 'files')]);
    assert.ok(built.equals(readFileSync(copy)), 'the page\'s archive differs from arcpack\'s');
  });

  test('build() refuses with the findings arcpack\'s gate prints', async () => {
    const archive = examples[0];
    const files = { 'bad\\name?.txt': Buffer.from('x'), 'con.txt': Buffer.from('c'), 'caf\u00e9.txt': Buffer.from('e') };
    await openThroughInput(page, archive);
    for (const [name, bytes] of Object.entries(files)) await call(page, 'put', name, bytes, { modified: kModified });
    const refusal = await call(page, 'build').then(() => null, (error) => error);
    const work = join(folder, 'gate');
    mkdirSync(work, { recursive: true });
    writeFiles(join(work, 'files'), files);
    const copy = join(work, basename(archive));
    copyFileSync(archive, copy);
    const printed = arcpackRefusal(['--update', copy, join(work, 'files')]);
    // The page's engine is built without the Unicode library (as the
    // Windows build is), and says so for the name outside ASCII; the rest is
    // arcpack's.
    const withoutUnicode = /: warning: not compared with the other names under the current engine's Unicode case folding: this build has no Unicode library$/;
    const shown = findingLines(refusal.findings.filter((finding) => finding.severity !== 'note'));
    assert.deepEqual(shown.filter((line) => withoutUnicode.test(line)), ["'caf\u00e9.txt'" + ": warning: not compared with the other names under the current engine's Unicode case folding: this build has no Unicode library"]);
    assert.deepEqual(shown.filter((line) => !withoutUnicode.test(line)), printed.slice(0, -1));
    assert.equal(printed.at(-1), `Not game-ready, archive not written '${copy}'`);
  });
});
