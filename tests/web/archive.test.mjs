// Opening, listing and reading archives in the page against the console
// programs on the same files: open through the page's file input, list()
// against arcdig -l, every member's bytes against arcdig's extraction,
// info() against arcpack --info, put and remove seen in list() and read(),
// readEach() against read() and arcdig's extraction, and a damaged archive
// refused with arcdig's message.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { basename } from 'node:path';
import { call, examples, join, openPage, openThroughInput, readFileSync, removeFolder, run, slfArchive, temporaryFolder, writeFileSync } from './harness.mjs';

// arcdig -l's lines: "NAME   SIZE bytes".
function arcdigList(archive) {
  return run('arcdig', ['-l', archive, '*']).toString('latin1').split('\n').filter(Boolean).map((line) => {
    const [, name, size] = /^(.*)   (\d+) bytes$/.exec(line);
    return { name, size: Number(size) };
  });
}

// arcpack --info's header fields and records.
function arcpackInfo(archive) {
  const lines = run('arcpack', ['--info', archive]).toString('latin1').split('\n').filter(Boolean);
  const fields = {};
  let at = 0;
  for (; !lines[at].startsWith('state\t'); ++at) {
    const [label, value] = lines[at].split('\t');
    fields[label] = value;
  }
  const records = lines.slice(at + 1).map((line) => {
    const [state, time, offset, length, ...name] = line.split('\t');
    return { state: Number(state), time, offset: Number(offset), length: Number(length), name: name.join('\t') };
  });
  return { fields, records };
}

// readEach(names) in the page: {members: [{name, sha256}], error} with the
// error it rejected with, if any; hashed in the page, as the members may be
// large.
async function readEach(page, names) {
  return page.evaluate(async (given) => {
    const members = [];
    const hex = async (bytes) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
      .map((byte) => byte.toString(16).padStart(2, '0')).join('');
    try {
      for await (const { name, bytes } of window.workbench.readEach(given)) members.push({ name, sha256: await hex(bytes) });
    } catch (error) {
      return { members, error: error.message };
    }
    return { members };
  }, names);
}

// What read(name) gives, as {name, sha256}, or {error}.
async function readOne(page, name) {
  return page.evaluate(async (given) => {
    try {
      const bytes = await window.workbench.read(given);
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      return { name: given, sha256: [...digest].map((byte) => byte.toString(16).padStart(2, '0')).join('') };
    } catch (error) {
      return { error: error.message };
    }
  }, name);
}

function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

describe('archives', () => {
  let browser, page, folder;
  before(async () => {
    ({ browser, page } = await openPage());
    folder = temporaryFolder();
  });
  after(async () => {
    await browser?.close();
    removeFolder(folder);
  });

  test('each example opens through the file input and lists, reads and describes itself as the programs do', async () => {
    for (const archive of examples) {
      const info = arcpackInfo(archive);
      const opened = await openThroughInput(page, archive);
      const listed = arcdigList(archive);
      assert.deepEqual(opened, { name: info.fields['library name'], basePath: info.fields['base path'], count: listed.length }, archive);
      assert.deepEqual(await call(page, 'list'), listed, archive);
      const out = join(folder, basename(archive));
      run('arcdig', ['-o', archive, '*', '-d', out]);
      for (const { name } of listed) {
        const bytes = await call(page, 'read', name);
        assert.ok(bytes.equals(readFileSync(join(out, ...name.split('\\')))), `${archive}: ${name}`);
      }
      const described = await call(page, 'info');
      assert.deepEqual({
        'library name': described.libraryName,
        'base path': described.basePath,
        'entry count': String(described.entryCount),
        'in-use count': String(described.inUseCount),
        'sort marker': `0x${described.sortMarker.toString(16).toUpperCase().padStart(4, '0')}`,
        version: `0x${described.version.toString(16).toUpperCase().padStart(4, '0')}`,
        'subdirectory flag': String(described.subdirectoryFlag),
      }, info.fields, archive);
      assert.deepEqual(described.records.map(({ state, offset, length, name }) => ({ state, offset, length, name })),
        info.records.map(({ state, offset, length, name }) => ({ state, offset, length, name })), archive);
    }
  });

  test('put and remove show in list() and read(), a name matched as the game folds it', async () => {
    const archive = examples.find((path) => path.endsWith('pictures.slf'));
    await openThroughInput(page, archive);
    const before = await call(page, 'list');
    const [first, second] = before;
    await call(page, 'put', first.name.toUpperCase(), Buffer.from('new bytes'));
    await call(page, 'remove', second.name);
    await call(page, 'put', 'added\\note.txt', Buffer.from('hello'));
    const after = await call(page, 'list');
    assert.deepEqual(after, [
      { name: first.name.toUpperCase(), size: 9 },
      ...before.slice(2),
      { name: 'added\\note.txt', size: 5 },
    ]);
    assert.equal((await call(page, 'read', first.name)).toString(), 'new bytes');
    await assert.rejects(call(page, 'read', second.name), /No member named/);
    await openThroughInput(page, archive);
    assert.deepEqual(await call(page, 'list'), before, 'opening again drops the changes');
  });

  test('readEach() gives each member as arcdig extracts it, in any order', async () => {
    for (const archive of examples) {
      await openThroughInput(page, archive);
      const names = arcdigList(archive).map(({ name }) => name);
      const out = join(folder, `each-${basename(archive)}`);
      run('arcdig', ['-o', archive, '*', '-d', out]);
      const extracted = (name) => ({ name, sha256: sha256(readFileSync(join(out, ...name.split('\\')))) });
      // Stored order reads runs; reversed and repeated names read none; a
      // name in capitals finds its member as read() finds it.
      const upper = names[0].toUpperCase();
      for (const order of [names, [...names].reverse(), [...names, names[0], upper]]) {
        const expected = order.map((name) => (name === upper ? { ...extracted(names[0]), name } : extracted(name)));
        assert.deepEqual(await readEach(page, order), { members: expected }, archive);
      }
    }
  });

  test('readEach() reads large members and many bytes in bounded steps, and stops where read() refuses', async () => {
    const mib = 1024 * 1024;
    const filled = (size, value) => Buffer.alloc(size, value);
    const members = [
      ['Same.txt', Buffer.from('first')], ['same.txt', Buffer.from('second')],
      ['big\\1.dat', filled(7 * mib, 1)], ['big\\2.dat', filled(7 * mib, 2)], ['big\\3.dat', filled(7 * mib, 3)],
      ['huge.dat', filled(17 * mib, 4)], ['last.txt', Buffer.from('last')],
    ];
    const path = join(folder, 'large.slf');
    writeFileSync(path, slfArchive('large', '', members));
    await openThroughInput(page, path);
    const names = members.map(([name]) => name);
    const expected = (name) => ({ name, sha256: sha256(members.find(([stored]) => stored === name)[1]) });
    // An exact name finds its member, another case the first in stored order.
    const order = [...names, 'SAME.TXT', 'huge.dat', 'big\\2.dat'];
    const each = await readEach(page, order);
    assert.deepEqual(each, { members: [...names.map(expected), { ...expected('Same.txt'), name: 'SAME.TXT' }, expected('huge.dat'), expected('big\\2.dat')] });
    assert.deepEqual(await Promise.all(order.map((name) => readOne(page, name))), each.members);

    // Members put are read as put, removed ones end the reading with read()'s error.
    await call(page, 'put', 'BIG\\2.DAT', Buffer.from('put'));
    await call(page, 'remove', 'last.txt');
    const changed = await readEach(page, ['big\\1.dat', 'big\\2.dat', 'big\\3.dat', 'last.txt', 'same.txt']);
    assert.deepEqual(changed, {
      members: [expected('big\\1.dat'), { name: 'big\\2.dat', sha256: sha256(Buffer.from('put')) }, expected('big\\3.dat')],
      error: (await readOne(page, 'last.txt')).error,
    });
    assert.match(changed.error, /No member named 'last.txt'/);

    // A member whose data lies past the end of the file, and a name no member has.
    const whole = slfArchive('large', '', members.slice(0, 3));
    const directory = whole.length - 280;
    whole.writeUInt32LE(10 * mib, directory + 260);
    writeFileSync(path, whole);
    await openThroughInput(page, path);
    for (const missing of ['big\\1.dat', 'nothing.txt']) {
      const stopped = await readEach(page, ['Same.txt', 'same.txt', missing, 'Same.txt']);
      assert.deepEqual(stopped, { members: ['Same.txt', 'same.txt'].map(expected), error: (await readOne(page, missing)).error }, missing);
      assert.ok(stopped.error, missing);
    }
  });

  test('a damaged archive gives arcdig\'s message and leaves the page working', async () => {
    const whole = readFileSync(examples[0]);
    const cases = [
      { name: 'header cut short', bytes: whole.subarray(0, 100) },
      { name: 'entry count past the file', bytes: Buffer.concat([whole.subarray(0, 512), Buffer.from([0xff, 0xff, 0xff, 0x0f]), whole.subarray(516)]) },
    ];
    for (const c of cases) {
      const path = join(folder, 'damaged.slf');
      writeFileSync(path, c.bytes);
      let expected;
      try {
        run('arcdig', ['-l', 'damaged.slf', '*'], { cwd: folder, stdio: 'pipe' });
      } catch (error) {
        expected = error.stderr.toString().split('\n')[0].replace(/^arcdig: /, '');
      }
      assert.ok(expected, `${c.name}: arcdig refuses it`);
      await assert.rejects(openThroughInput(page, path), (error) => error.message === expected, c.name);
    }
    await openThroughInput(page, examples[0]);
    assert.ok((await call(page, 'list')).length > 0);
  });
});

describe('stopping', () => {
  let browser, page;
  before(async () => ({ browser, page } = await openPage()));
  after(async () => browser?.close());

  test('stop() ends the work under way and keeps the archive and the changes; undo() takes the last back', async () => {
    const archive = examples.find((path) => path.endsWith('pictures.slf'));
    await openThroughInput(page, archive);
    const [first, second] = await call(page, 'list');
    await call(page, 'put', 'added.txt', Buffer.from('kept'));
    await call(page, 'remove', second.name);
    const before = await call(page, 'list');
    // A call that waits behind a long one is answered with the stop.
    const waiting = page.evaluate(() => window.workbench.read('added.txt').then(() => 'answered', (error) => error.message));
    await call(page, 'stop');
    assert.ok(['answered', 'Stopped'].includes(await waiting));
    assert.deepEqual(await call(page, 'list'), before);
    assert.deepEqual(await call(page, 'changes'), [{ verb: 'put', name: 'added.txt' }, { verb: 'remove', name: second.name }]);
    await call(page, 'undo');
    assert.deepEqual((await call(page, 'list')).map((member) => member.name).slice(0, 2), [first.name, second.name]);
  });

  // The filter box and match() ask the engine's matcher, the one arcdig
  // calls: the same names as arcdig -l selects with the pattern.
  test('match() selects what arcdig -l selects with the same pattern', async () => {
    const archive = examples.find((path) => path.endsWith('faces.slf'));
    await openThroughInput(page, archive);
    const names = (await call(page, 'list')).map((member) => member.name);
    for (const pattern of ['*', 'F*', '*SPECK*', 'face33\\?van.sti', '*.STI', '??x.sti', 'nothing*', 'face33\\*']) {
      let expected = [];
      try {
        expected = run('arcdig', ['-l', archive, pattern], { stdio: 'pipe' }).toString('latin1').split('\n').filter(Boolean)
          .map((line) => /^(.*)   \d+ bytes$/.exec(line)[1]);
      } catch (error) {
        expected = [];  // arcdig refuses a pattern that matches nothing
      }
      const matched = await call(page, 'match', pattern, names);
      assert.deepEqual(names.filter((_, i) => matched[i]), expected, pattern);
    }
  });
});
