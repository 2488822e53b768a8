// Saving in the page against arcpack on the same changes: build() after
// put and remove gives, byte for byte, what arcpack --update (with its
// --remove) writes from the same files; a put of a member's own bytes
// leaves it as it is; a result the loaders would not serve is refused with
// the findings; check() of a built Blob finds what arcpack --check does.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, utimesSync } from 'node:fs';
import { basename, dirname } from 'node:path';
import { call, examples, join, openPage, openThroughInput, readFileSync, removeFolder, run, temporaryFolder, writeFileSync } from './harness.mjs';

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
});
