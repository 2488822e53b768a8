// The workbench page: the controls around window.workbench (the engine, which
// runs the format core in a worker). The page keeps, per opened archive, the
// file and the list of changes made to it; the engine's state can always be
// rebuilt from those two (after Stop, after an undo, when switching archives),
// so the engine holds nothing the page could lose.
//
// Every stored name reaches the document through textContent or a property,
// never as markup.
(() => {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const engine = () => window.workbench;

  const state = {
    archives: [],          // {file, opened: {name, basePath, count}, info, findings, changes: []}
    current: null,         // one of archives
    entries: [],           // [{name, size, order}] as the engine lists them now
    view: 'tree',
    sort: { key: 'name', dir: 1 },
    filter: '',
    matched: null,         // Set of names matching the filter, null without one
    expanded: new Set(),   // folder paths ("a\b\") shown open in the tree
    selected: new Set(),   // row keys
    currentKey: null,      // the row with the keyboard focus
    anchorKey: null,       // where a Shift range starts
    rows: [],              // the rows, in order (drawn only where seen)
    changed: new Set(),    // names the changes touch
  };

  // ---------- small helpers ----------

  const bytesText = (n) => n.toLocaleString('en-US');
  const folderOf = (name) => name.slice(0, name.lastIndexOf('\\') + 1);
  const leafOf = (name) => name.slice(name.lastIndexOf('\\') + 1);
  const fileKey = (name) => 'm:' + name;
  const folderKey = (path) => 'f:' + path;
  const isSti = (name) => /\.sti$/i.test(name);
  // The lookup fold of the core: A-Z count as a-z, nothing else changes.
  const fold = (s) => s.replace(/[A-Z]/g, (c) => c.toLowerCase());

  function el(tag, props, ...children) {
    const node = document.createElement(tag);
    Object.assign(node, props || {});
    for (const child of children) {
      node.append(child);   // strings become text nodes
    }
    return node;
  }

  function say(text, kind) {
    const box = $('message');
    box.textContent = text;
    box.className = kind || '';
    box.hidden = !text;
  }

  // An engine error as the page shows it: its message, the hint line, and
  // the findings when it has them, one a line.
  function errorText(err) {
    const lines = [(err && err.message) ? err.message : String(err)];
    if (err && err.hint) lines.push(err.hint);
    if (err && Array.isArray(err.findings)) lines.push(...err.findings.map(findingText));
    return lines.join('\n');
  }

  // A finding of the engine's check: {severity, message, name?} (the name
  // of the record it is about), or plain text.
  function findingText(f) {
    if (typeof f === 'string') return f;
    const level = f.severity || '';
    let text = f.message || JSON.stringify(f);
    if (f.name !== undefined && !text.includes(f.name)) text += ` (${f.name})`;
    return level && !text.startsWith(level) ? `${level}: ${text}` : text;
  }

  // ---------- the busy line: progress, elapsed time, Stop ----------

  let busyCount = 0;
  let busyTimer = null;

  async function busy(label, work) {
    busyCount += 1;
    const started = performance.now();
    $('busy-text').textContent = label;
    clearInterval(busyTimer);
    busyTimer = setInterval(() => {
      const seconds = (performance.now() - started) / 1000;
      if (seconds >= 0.5) {
        $('busy-text').textContent = `${label} ${seconds.toFixed(1)} s`;
        $('stop').hidden = false;
      }
    }, 100);
    try {
      return await work();
    } finally {
      busyCount -= 1;
      if (busyCount === 0) {
        clearInterval(busyTimer);
        $('busy-text').textContent = '';
        $('stop').hidden = true;
        $('busy-progress').hidden = true;
      }
    }
  }

  // Progress of counted work (files) or of the engine's reading (bytes of
  // the archive, shown as a share).
  function progress(done, total, label, unit) {
    const bar = $('busy-progress');
    bar.hidden = false;
    bar.max = total || 1;
    bar.value = done;
    $('busy-text').textContent = unit === 'bytes'
      ? `${label} ${Math.floor((100 * done) / (total || 1))} %`
      : `${label} ${done} of ${total}`;
  }
  const readProgress = (label) => (p) => progress(p.done, p.total, label, 'bytes');

  // Stop: the engine drops its worker and starts a fresh one, which it gives
  // the opened archive and the changes made so far; every call under way
  // rejects. The page's list of changes is the same as the engine's, since a
  // change is recorded only once the engine has taken it.
  let stopping = false;
  async function stop() {
    if (typeof engine().stop !== 'function' || stopping) return;
    stopping = true;
    $('stop').disabled = true;
    try {
      await busy('Starting the engine again…', () => engine().stop());
      await refresh();
      const kept = state.current ? state.current.changes.length : 0;
      say(`Stopped. ${kept} change(s) kept.`, 'info');
    } finally {
      stopping = false;
      $('stop').disabled = false;
    }
  }

  // ---------- opening ----------

  async function openFiles(files) {
    const list = [...files];
    if (!list.length) return;
    await engine().ready;
    for (const file of list) {
      try {
        const archive = { file, changes: [] };
        await busy(`Opening ${file.name}…`, async () => {
          archive.opened = await engine().open(file, readProgress(`Opening ${file.name}:`));
          archive.info = await engine().info();
          archive.findings = await engine().findings(readProgress(`Checking ${file.name}:`));
        });
        state.archives.push(archive);
        state.current = archive;
        showArchiveChoice();
        resetView();
        await refresh();
        say('');
      } catch (err) {
        say(`Could not open ${file.name}: ${errorText(err)}`);
        if (state.current) await replay(state.current).catch(() => {});
      }
      // How many files the page has finished opening (or refusing): what a
      // script that gives the file input a file waits for.
      openedCount += 1;
      document.body.dataset.opened = String(openedCount);
    }
  }

  let openedCount = 0;

  function showArchiveChoice() {
    const select = $('archive-select');
    select.replaceChildren(...state.archives.map((a, i) =>
      el('option', { value: String(i), textContent: a.file.name, selected: a === state.current })));
    $('archive-choice').hidden = state.archives.length < 2;
  }

  async function switchArchive(index) {
    const archive = state.archives[index];
    if (!archive || archive === state.current) return;
    state.current = archive;
    resetView();
    await replay(archive);
  }

  // Opens the archive again and applies its changes in order. A change the
  // engine no longer takes (after an undo made it meaningless) is dropped
  // and named.
  async function replay(archive) {
    const dropped = [];
    await busy(`Opening ${archive.file.name}…`, async () => {
      await engine().open(archive.file);
      const kept = [];
      for (const change of archive.changes) {
        try {
          await applyOps(change.ops);
          kept.push(change);
        } catch (err) {
          dropped.push(`${change.label}: ${errorText(err)}`);
        }
      }
      archive.changes = kept;
    });
    await refresh();
    if (dropped.length) say(`These changes no longer apply and were dropped:\n${dropped.join('\n')}`);
  }

  async function applyOps(ops) {
    for (const op of ops) {
      if (op.kind === 'put') await engine().put(op.name, op.bytes, { modified: op.modified });
      else await engine().remove(op.name);
    }
  }

  function resetView() {
    state.expanded.clear();
    state.selected.clear();
    state.currentKey = null;
    state.anchorKey = null;
    showLook(null);
  }

  // ---------- the member list as the engine has it now ----------

  async function refresh() {
    const archive = state.current;
    if (!archive) return;
    const listed = await engine().list();
    state.entries = listed.map((e, order) => ({ name: e.name, size: e.size, order }));
    await applyFilter();
    showHeader(archive);
    showFindings(archive.findings);
    showChanges(archive);
    $('save').disabled = false;
    $('take-all').disabled = state.entries.length === 0;
  }

  // The header's fields as arcpack --info labels and writes them.
  const HEADER_LABELS = {
    libraryName: 'library name',
    basePath: 'base path',
    entryCount: 'entry count',
    inUseCount: 'in-use count',
    sortMarker: 'sort marker',
    version: 'version',
    subdirectoryFlag: 'subdirectory flag',
  };
  const HEX_FIELDS = new Set(['sortMarker', 'version']);

  function headerValue(key, value) {
    if (HEX_FIELDS.has(key) && typeof value === 'number') return `0x${value.toString(16).toUpperCase().padStart(4, '0')}`;
    if (Array.isArray(value)) return `${value.length}`;
    return typeof value === 'object' ? JSON.stringify(value) : String(value);
  }

  function showHeader(archive) {
    const fields = [
      ['file', archive.file.name],
      ['file size', `${bytesText(archive.file.size)} bytes`],
    ];
    const info = archive.info || {};
    const known = Object.keys(HEADER_LABELS).filter((key) => key in info);
    const others = Object.keys(info).filter((key) => !(key in HEADER_LABELS) && !Array.isArray(info[key]));
    for (const key of [...known, ...others]) fields.push([HEADER_LABELS[key] || key, headerValue(key, info[key])]);
    $('header-fields').replaceChildren(...fields.flatMap(([k, v]) =>
      [el('dt', { textContent: k }), el('dd', { textContent: v })]));
  }

  function showFindings(findings) {
    const list = Array.isArray(findings) ? findings : [];
    const items = list.map((f) => {
      const text = findingText(f);
      const level = (typeof f === 'object' && f.severity) || (/^(error|warning)/i.exec(text) || ['note'])[0].toLowerCase();
      return el('li', { textContent: text, className: level });
    });
    if (!items.length) items.push(el('li', { textContent: 'No problems found.' }));
    $('findings').replaceChildren(...items);
  }

  function showChanges(archive) {
    const items = archive.changes.map((change, i) => {
      const undo = el('button', { type: 'button', textContent: 'Undo' });
      undo.setAttribute('aria-label', `Undo ${change.label}`);
      undo.addEventListener('click', () => undoChange(i));
      return el('li', {}, el('span', { textContent: change.label }), undo);
    });
    $('changes').replaceChildren(...items);
    $('undo').disabled = archive.changes.length === 0;
  }

  // ---------- filter: arcdig's wildcards ----------

  // The engine's matcher, the one arcdig calls, says which names match.
  async function matchNames(pattern, names) {
    const result = await engine().match(pattern, names);
    return names.filter((_, i) => result[i]);
  }

  async function applyFilter() {
    const pattern = state.filter;
    if (!pattern) {
      state.matched = null;
    } else {
      const names = state.entries.map((e) => e.name);
      state.matched = new Set(await matchNames(pattern, names));
    }
    if (pattern !== state.filter) return;   // typed on meanwhile
    draw();
  }

  // ---------- rows: tree or list ----------

  function visibleEntries() {
    return state.matched ? state.entries.filter((e) => state.matched.has(e.name)) : state.entries;
  }

  function compare(a, b) {
    const { key, dir } = state.sort;
    let d = 0;
    if (key === 'size') d = a.size - b.size;
    else if (key === 'order') d = a.order - b.order;
    if (d === 0) {
      const x = a.sortName || (a.sortName = fold(a.label));
      const y = b.sortName || (b.sortName = fold(b.label));
      d = x < y ? -1 : x > y ? 1 : 0;
    }
    if (d === 0) d = a.order - b.order;
    return d * dir;
  }

  function buildTree(entries) {
    const root = { path: '', folders: new Map(), files: [], size: 0, count: 0, order: Infinity };
    for (const e of entries) {
      let node = root;
      const parts = e.name.split('\\');
      const nodes = [root];
      for (let i = 0; i < parts.length - 1; i += 1) {
        const path = node.path + parts[i] + '\\';
        if (!node.folders.has(parts[i])) {
          node.folders.set(parts[i], { path, label: parts[i], folders: new Map(), files: [], size: 0, count: 0, order: Infinity });
        }
        node = node.folders.get(parts[i]);
        nodes.push(node);
      }
      node.files.push(e);
      for (const n of nodes) { n.size += e.size; n.count += 1; n.order = Math.min(n.order, e.order); }
    }
    return root;
  }

  function computeRows() {
    const entries = visibleEntries();
    const rows = [];
    if (state.view === 'list') {
      const items = entries.map((e) => ({ kind: 'file', key: fileKey(e.name), label: e.name, name: e.name, size: e.size, order: e.order, depth: 0 }));
      items.sort(compare);
      return items;
    }
    const openAll = state.matched !== null;
    const walk = (node, depth, parentKey) => {
      const folders = [...node.folders.values()].map((f) => ({
        kind: 'folder', key: folderKey(f.path), label: f.label, path: f.path, size: f.size,
        count: f.count, order: f.order, depth, node: f, parentKey,
      }));
      const files = node.files.map((e) => ({
        kind: 'file', key: fileKey(e.name), label: leafOf(e.name), name: e.name, size: e.size,
        order: e.order, depth, parentKey,
      }));
      folders.sort(compare);
      files.sort(compare);
      for (const f of folders) {
        f.expanded = openAll || state.expanded.has(f.path);
        rows.push(f);
        if (f.expanded) walk(f.node, depth + 1, f.key);
      }
      rows.push(...files);
    };
    walk(buildTree(entries), 0, null);
    return rows;
  }

  function changedNames() {
    const names = new Set();
    for (const change of state.current ? state.current.changes : []) {
      for (const op of change.ops) names.add(op.name);
    }
    return names;
  }

  // The rows are drawn only where the names box shows them (plus a margin),
  // so that an archive of thousands of members scrolls, moves and selects
  // at once: a sized inner box keeps the scroll bar true, and the drawn rows
  // sit at their places in it.
  const ROW_HEIGHT = 22;
  const MARGIN_ROWS = 10;

  function draw() {
    const rows = computeRows();
    state.rows = rows;
    const keys = new Set(rows.map((r) => r.key));
    for (const key of [...state.selected]) if (!keys.has(key)) state.selected.delete(key);
    if (!keys.has(state.currentKey)) state.currentKey = rows.length ? rows[0].key : null;
    state.changed = changedNames();
    const box = $('members');
    box.setAttribute('role', state.view === 'tree' ? 'tree' : 'listbox');
    let inner = box.querySelector('.rows');
    if (!inner) {
      inner = el('div', { className: 'rows' });
      inner.setAttribute('role', 'presentation');
      box.replaceChildren(inner);
    }
    inner.style.height = `${rows.length * ROW_HEIGHT}px`;
    drawWindow();
    drawSortMarks();
    showCounts();
    updateButtons();
  }

  function rowElement(r, i) {
    const isTree = state.view === 'tree';
    const row = el('div', { id: `row-${i}`, className: `row ${r.kind}` },
      el('span', { className: 'name', textContent: r.label }),
      el('span', { className: 'size', textContent: bytesText(r.size) }),
      el('span', { className: 'order', textContent: r.kind === 'file' ? String(r.order + 1) : `${r.count}` }));
    row.setAttribute('role', isTree ? 'treeitem' : 'option');
    row.setAttribute('aria-selected', state.selected.has(r.key) ? 'true' : 'false');
    row.setAttribute('aria-setsize', String(state.rows.length));
    row.setAttribute('aria-posinset', String(i + 1));
    row.dataset.index = String(i);
    row.style.top = `${i * ROW_HEIGHT}px`;
    if (isTree) {
      row.setAttribute('aria-level', String(r.depth + 1));
      row.style.paddingLeft = `${0.3 + r.depth * 1.2}em`;
      if (r.kind === 'folder') row.setAttribute('aria-expanded', r.expanded ? 'true' : 'false');
    }
    if (r.kind === 'file' && state.changed.has(r.name)) row.classList.add('changed');
    if (r.key === state.currentKey) row.classList.add('current');
    row.title = r.kind === 'file' ? r.name : `${r.path} (${r.count} files)`;
    return row;
  }

  function drawWindow() {
    const box = $('members');
    const inner = box.querySelector('.rows');
    if (!inner) return;
    const first = Math.max(0, Math.floor(box.scrollTop / ROW_HEIGHT) - MARGIN_ROWS);
    const last = Math.min(state.rows.length, first + Math.ceil(box.clientHeight / ROW_HEIGHT) + 2 * MARGIN_ROWS);
    const fragment = document.createDocumentFragment();
    for (let i = first; i < last; i += 1) fragment.append(rowElement(state.rows[i], i));
    inner.replaceChildren(fragment);
    const current = inner.querySelector('.current');
    if (current) box.setAttribute('aria-activedescendant', current.id);
    else box.removeAttribute('aria-activedescendant');
  }

  function drawSortMarks() {
    for (const button of document.querySelectorAll('#columns button')) {
      if (button.dataset.sort === state.sort.key) {
        button.setAttribute('aria-sort', state.sort.dir > 0 ? 'ascending' : 'descending');
      } else {
        button.removeAttribute('aria-sort');
      }
    }
  }

  function showCounts() {
    const all = state.entries;
    const shown = visibleEntries();
    const total = all.reduce((s, e) => s + e.size, 0);
    const selected = selectedNames();
    let text = `${bytesText(all.length)} members, ${bytesText(total)} bytes`;
    if (state.matched) text += `; ${bytesText(shown.length)} match the filter`;
    if (selected.length) text += `; ${bytesText(selected.length)} selected`;
    $('counts').textContent = text;
  }

  function updateButtons() {
    const any = selectedNames().length > 0;
    $('take-selected').disabled = !any;
    $('remove-selected').disabled = !any;
  }

  // Draws the keyboard's row as current, scrolled into view when asked.
  function updateCurrent(scroll) {
    const index = state.rows.findIndex((r) => r.key === state.currentKey);
    const box = $('members');
    if (scroll && index >= 0) {
      const top = index * ROW_HEIGHT;
      if (top < box.scrollTop) box.scrollTop = top;
      else if (top + ROW_HEIGHT > box.scrollTop + box.clientHeight) box.scrollTop = top + ROW_HEIGHT - box.clientHeight;
    }
    drawWindow();
  }

  function setSelection(keys) {
    state.selected = new Set(keys);
    drawWindow();
    showCounts();
    updateButtons();
  }

  // The stored names the selection stands for: selected members and every
  // member below a selected folder (among those the filter shows).
  function selectedNames() {
    const names = new Set();
    const folders = [];
    for (const key of state.selected) {
      if (key.startsWith('m:')) names.add(key.slice(2));
      else folders.push(key.slice(2));
    }
    if (folders.length) {
      for (const e of visibleEntries()) {
        if (folders.some((f) => e.name.startsWith(f))) names.add(e.name);
      }
    }
    return state.entries.filter((e) => names.has(e.name)).map((e) => e.name);
  }

  // ---------- pointer and keyboard on the names ----------

  function rowIndexOf(node) {
    const row = node && node.closest ? node.closest('#members .row') : null;
    return row ? Number(row.dataset.index) : -1;
  }

  function moveTo(index, how) {
    if (!state.rows.length) return;
    index = Math.max(0, Math.min(state.rows.length - 1, index));
    const row = state.rows[index];
    state.currentKey = row.key;
    if (how === 'range') {
      const anchor = Math.max(0, state.rows.findIndex((r) => r.key === state.anchorKey));
      const [from, to] = anchor <= index ? [anchor, index] : [index, anchor];
      setSelection(state.rows.slice(from, to + 1).map((r) => r.key));
    } else if (how === 'toggle') {
      const keys = new Set(state.selected);
      if (keys.has(row.key)) keys.delete(row.key); else keys.add(row.key);
      setSelection(keys);
      state.anchorKey = row.key;
    } else if (how !== 'focus') {
      setSelection([row.key]);
      state.anchorKey = row.key;
    }
    updateCurrent(true);
    if (how !== 'focus' && row.kind === 'file') lookSoon(row.name);
  }

  function toggleFolder(row, open) {
    if (row.kind !== 'folder' || state.matched) return;
    const wanted = open === undefined ? !state.expanded.has(row.path) : open;
    if (wanted) state.expanded.add(row.path); else state.expanded.delete(row.path);
    draw();
  }

  let lookTimer = null;
  function lookSoon(name) {
    clearTimeout(lookTimer);
    lookTimer = setTimeout(() => showLook(name), 120);
  }

  let findBuffer = '';
  let findTimer = null;
  function typeToFind(ch) {
    clearTimeout(findTimer);
    findTimer = setTimeout(() => { findBuffer = ''; }, 800);
    findBuffer += fold(ch.toLowerCase());
    const start = state.rows.findIndex((r) => r.key === state.currentKey);
    const n = state.rows.length;
    // A repeated single letter steps on to the next row with that letter.
    const from = findBuffer.length === 1 ? start + 1 : Math.max(start, 0);
    for (let k = 0; k < n; k += 1) {
      const i = (from + k) % n;
      if (fold(state.rows[i].label.toLowerCase()).startsWith(findBuffer)) { moveTo(i); return; }
    }
  }

  function onMembersKey(event) {
    const index = state.rows.findIndex((r) => r.key === state.currentKey);
    const row = state.rows[index];
    const ctrl = event.ctrlKey || event.metaKey;
    const how = event.shiftKey ? 'range' : ctrl ? 'focus' : undefined;
    const page = Math.max(1, Math.floor($('members').clientHeight / ROW_HEIGHT) - 1);
    switch (event.key) {
      case 'ArrowDown': moveTo(index + 1, how); break;
      case 'ArrowUp': moveTo(index < 0 ? 0 : index - 1, how); break;
      case 'Home': moveTo(0, how); break;
      case 'End': moveTo(state.rows.length - 1, how); break;
      case 'PageDown': moveTo(index + page, how); break;
      case 'PageUp': moveTo(index - page, how); break;
      case 'ArrowRight':
        if (row && row.kind === 'folder') {
          if (!row.expanded) toggleFolder(row, true); else moveTo(index + 1);
        }
        break;
      case 'ArrowLeft':
        if (row && row.kind === 'folder' && row.expanded && !state.matched) toggleFolder(row, false);
        else if (row && row.parentKey) moveTo(state.rows.findIndex((r) => r.key === row.parentKey));
        break;
      case 'Enter':
        if (row && row.kind === 'folder') toggleFolder(row);
        else if (row) { setSelection([row.key]); showLook(row.name); }
        break;
      case ' ':
        if (row) moveTo(index, 'toggle');
        break;
      case 'Delete':
        removeSelected();
        break;
      default:
        if (ctrl && (event.key === 'a' || event.key === 'A')) {
          setSelection(state.rows.map((r) => r.key));
        } else if (event.key.length === 1 && !ctrl && !event.altKey) {
          typeToFind(event.key);
        } else {
          return;
        }
    }
    event.preventDefault();
  }

  function onMembersClick(event) {
    const index = rowIndexOf(event.target);
    if (index < 0) return;
    const row = state.rows[index];
    const how = event.shiftKey ? 'range' : (event.ctrlKey || event.metaKey) ? 'toggle' : undefined;
    moveTo(index, how);
    if (row.kind === 'folder' && !how) toggleFolder(row);
  }

  // ---------- look: picture, text or bytes ----------

  let lookToken = 0;
  let lookTimers = [];

  function stopAnimations() {
    for (const t of lookTimers) clearInterval(t);
    lookTimers = [];
  }

  async function showLook(name) {
    const token = ++lookToken;
    stopAnimations();
    const title = $('look-title');
    const body = $('look-body');
    if (!name) {
      title.textContent = 'Nothing selected';
      body.replaceChildren();
      return;
    }
    title.textContent = name;
    body.replaceChildren(el('p', { textContent: 'Reading…' }));
    try {
      let content;
      if (isSti(name)) {
        content = await pictureView(name, () => token === lookToken);
      } else {
        const bytes = await busy(`Reading ${leafOf(name)}…`, () => engine().read(name));
        content = bytesView(bytes);
      }
      if (token === lookToken) body.replaceChildren(...[].concat(content));
    } catch (err) {
      if (token === lookToken) {
        body.replaceChildren(el('p', { className: 'error', textContent: `Cannot show ${name}: ${errorText(err)}` }));
      }
    }
  }

  const TEXT_LIMIT = 1 << 20;
  const HEX_LIMIT = 64 << 10;

  function bytesView(bytes) {
    const text = asText(bytes.subarray(0, TEXT_LIMIT));
    const parts = [];
    if (text !== null) {
      parts.push(el('pre', { className: 'text', textContent: text }));
      if (bytes.length > TEXT_LIMIT) parts.push(el('p', { textContent: `The first ${bytesText(TEXT_LIMIT)} of ${bytesText(bytes.length)} bytes.` }));
      return parts;
    }
    parts.push(el('pre', { className: 'hex', textContent: hexDump(bytes.subarray(0, HEX_LIMIT)) }));
    if (bytes.length > HEX_LIMIT) parts.push(el('p', { textContent: `The first ${bytesText(HEX_LIMIT)} of ${bytesText(bytes.length)} bytes.` }));
    return parts;
  }

  // Text is what decodes as UTF-8 and holds no control character other than
  // tab, line feed, carriage return and form feed.
  function asText(bytes) {
    if (bytes.length === 0) return '';
    let text;
    try {
      text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch (err) {
      // A cut at the limit may split a character; anything else is not text.
      if (bytes.length < TEXT_LIMIT) return null;
      text = new TextDecoder('utf-8').decode(bytes);
    }
    return /[\u0000-\u0008\u000b\u000e-\u001f\u007f]/.test(text) ? null : text;
  }

  function hexDump(bytes) {
    const lines = [];
    for (let at = 0; at < bytes.length; at += 16) {
      const chunk = bytes.subarray(at, at + 16);
      const hex = [...chunk].map((b) => b.toString(16).padStart(2, '0')).join(' ');
      const ascii = [...chunk].map((b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
      lines.push(`${at.toString(16).padStart(8, '0')}  ${hex.padEnd(47)}  ${ascii}`);
    }
    return lines.join('\n');
  }

  // The files exportImage gives for a member: the sidecar and the PNG files
  // it names, keyed by the file names exportImage used.
  function sidecarOf(files) {
    const key = Object.keys(files).find((k) => k.toLowerCase().endsWith('.sti.json'));
    if (!key) throw new Error('the picture came out without its sidecar');
    const json = JSON.parse(new TextDecoder().decode(files[key]));
    const dir = key.slice(0, Math.max(key.lastIndexOf('/'), key.lastIndexOf('\\')) + 1);
    return { key, dir, json };
  }

  async function pictureView(name, stillWanted) {
    const files = await busy(`Decoding ${leafOf(name)}…`, () => engine().exportImage(name));
    const { dir, json } = sidecarOf(files);
    const subs = json.subImages || [];
    const bitmaps = await Promise.all(subs.map(async (s) => {
      if (!s.file || !files[dir + s.file]) return null;
      return createImageBitmap(new Blob([files[dir + s.file]], { type: 'image/png' }));
    }));
    if (!stillWanted()) return [];
    // Every sub-image is drawn at its offsets within the box that holds all
    // of them, so that frames line up as the game draws them.
    const box = { x0: 0, y0: 0, x1: 1, y1: 1 };
    for (const s of subs) {
      box.x0 = Math.min(box.x0, s.x); box.y0 = Math.min(box.y0, s.y);
      box.x1 = Math.max(box.x1, s.x + s.width); box.y1 = Math.max(box.y1, s.y + s.height);
    }
    const w = box.x1 - box.x0;
    const h = box.y1 - box.y0;
    const zoom = Math.max(1, Math.min(8, Math.floor(160 / Math.max(w, h))));
    const drawFrame = (canvas, i) => {
      const g = canvas.getContext('2d');
      g.imageSmoothingEnabled = false;
      g.clearRect(0, 0, canvas.width, canvas.height);
      if (bitmaps[i]) {
        g.drawImage(bitmaps[i], (subs[i].x - box.x0) * zoom, (subs[i].y - box.y0) * zoom,
          subs[i].width * zoom, subs[i].height * zoom);
      }
    };
    const newCanvas = () => {
      const c = el('canvas', { width: w * zoom, height: h * zoom, className: 'pixels' });
      return c;
    };
    const depth = json.header && json.header.depth;
    const parts = [el('p', { textContent: `${subs.length} sub-image(s), ${depth || '?'}-bit, shown ${zoom}× around the origin.` })];
    const animations = animationsOf(subs);
    if (animations.length || subs.length > 1) parts.push(player(animations, subs.length, newCanvas, drawFrame));
    const frames = el('div', { className: 'frames' });
    subs.forEach((s, i) => {
      const canvas = newCanvas();
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', `sub-image ${i}`);
      drawFrame(canvas, i);
      const figure = el('figure', { className: 'frame' }, canvas,
        el('figcaption', { textContent: `#${i}: ${s.width}×${s.height} at ${s.x}, ${s.y}` }));
      figure.dataset.subImage = String(i);
      if (s.file) acceptPng(figure, name, files, dir + s.file, i);
      frames.append(figure);
    });
    parts.push(frames);
    const note = el('p', { className: 'hint', textContent: 'Drop an edited PNG onto a sub-image to replace it. ' });
    const remap = el('input', { type: 'checkbox', id: 'remap', checked: remapWanted });
    remap.addEventListener('change', () => { remapWanted = remap.checked; });
    note.append(el('label', {}, remap, ' Map RGB pictures onto the palette (as arcimg import --remap)'));
    parts.push(note);
    return parts;
  }

  // An animation starts at each sub-image whose app data gives a number of
  // frames; it runs over that many sub-images.
  function animationsOf(subs) {
    const list = [];
    subs.forEach((s, i) => {
      const n = s.appData && s.appData.numberOfFrames;
      if (n > 0) list.push({ start: i, count: Math.min(n, subs.length - i) });
    });
    return list;
  }

  function player(animations, total, newCanvas, drawFrame) {
    const choices = animations.map((a, k) => ({ label: `animation ${k + 1}: sub-images ${a.start}–${a.start + a.count - 1}`, ...a }));
    choices.push({ label: `all ${total} sub-images`, start: 0, count: total });
    const select = el('select', {}, ...choices.map((c, k) => el('option', { value: String(k), textContent: c.label })));
    const play = el('button', { type: 'button', textContent: 'Play' });
    const canvas = newCanvas();
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', 'animation');
    let timer = null;
    let frame = 0;
    const show = () => {
      const c = choices[Number(select.value)];
      drawFrame(canvas, c.start + (frame % c.count));
    };
    const halt = () => { clearInterval(timer); timer = null; play.textContent = 'Play'; };
    play.addEventListener('click', () => {
      if (timer) { halt(); return; }
      play.textContent = 'Pause';
      timer = setInterval(() => { frame += 1; show(); }, 100);
      lookTimers.push(timer);
    });
    select.addEventListener('change', () => { frame = 0; show(); });
    show();
    const wrap = el('div', { className: 'player' }, el('label', {}, 'Play ', select), play, canvas);
    wrap.dataset.role = 'player';
    return wrap;
  }

  function acceptPng(figure, name, files, pngKey, index) {
    figure.addEventListener('dragover', (event) => {
      event.preventDefault();
      event.stopPropagation();
      figure.classList.add('drop-target');
    });
    figure.addEventListener('dragleave', () => figure.classList.remove('drop-target'));
    figure.addEventListener('drop', async (event) => {
      event.preventDefault();
      event.stopPropagation();
      figure.classList.remove('drop-target');
      const file = [...event.dataTransfer.files][0];
      if (file) await replaceSubImage(name, files, pngKey, index, file);
    });
  }

  let remapWanted = false;

  async function replaceSubImage(name, files, pngKey, index, file) {
    try {
      const edited = { ...files, [pngKey]: new Uint8Array(await file.arrayBuffer()) };
      const warnings = [];
      const sti = await busy(`Importing ${file.name}…`, () => engine().importImage(name, edited,
        { remap: remapWanted, onWarning: (warning) => warnings.push(warning) }));
      await record({ label: `replaced sub-image ${index} of ${name} with ${file.name}`, ops: [{ kind: 'put', name, bytes: sti, modified: Date.now() }] });
      say(warnings.map((warning) => `warning: ${warning}`).join('\n'), warnings.length ? '' : 'info');
      await showLook(name);
    } catch (err) {
      say(`${file.name} was not taken for ${name}: ${errorText(err)}`);
    }
  }

  // ---------- changes ----------

  async function record(change) {
    await busy('Changing…', () => applyOps(change.ops));
    state.current.changes.push(change);
    await refresh();
  }

  async function undoChange(index) {
    const archive = state.current;
    archive.changes.splice(index, 1);
    await replay(archive);
    showLook(null);
  }

  async function removeSelected() {
    const names = selectedNames();
    if (!names.length || !state.current) return;
    const label = names.length === 1 ? `removed ${names[0]}` : `removed ${names.length} members (${names[0]}, …)`;
    try {
      await record({ label, ops: names.map((name) => ({ kind: 'remove', name })) });
    } catch (err) {
      say(`Could not remove: ${errorText(err)}`);
      await replay(state.current);
    }
  }

  // ---------- put back: files and folders dropped onto the names ----------

  // A dropped file keeps its own name; a dropped folder gives its contents,
  // at their paths below it (as arcpack --update takes a folder). Folders
  // are read through the File System Access handles where the browser has
  // them (Chromium, also from file://), else through the older entries.
  // Everything is asked of the drop before the first await: its items are
  // gone once the event's turn ends.
  async function droppedFiles(dataTransfer) {
    const items = [...dataTransfer.items].filter((item) => item.kind === 'file');
    const files = [...dataTransfer.files];
    const handles = items.map((item) => (item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null));
    const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
    const out = [];   // {path: ['a', 'b.sti'], file}
    for (let i = 0; i < Math.max(items.length, files.length); i += 1) {
      const handle = handles[i] ? await handles[i].catch(() => null) : null;
      if (handle && handle.kind === 'directory') await walkHandle(handle, [], out);
      else if (handle) out.push({ path: [handle.name], file: await handle.getFile() });
      else if (entries[i] && entries[i].isDirectory) await walkEntry(entries[i], [], out);
      else if (files[i]) out.push({ path: [files[i].name], file: files[i] });
    }
    return out;
  }

  async function walkHandle(folder, prefix, out) {
    for await (const child of folder.values()) {
      if (child.kind === 'directory') await walkHandle(child, [...prefix, child.name], out);
      else out.push({ path: [...prefix, child.name], file: await child.getFile() });
    }
  }

  const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));

  async function walkEntry(folder, prefix, out) {
    const reader = folder.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) break;
      for (const child of batch) {
        if (child.isDirectory) await walkEntry(child, [...prefix, child.name], out);
        else out.push({ path: [...prefix, child.name], file: await fileOf(child) });
      }
    }
  }

  async function putFiles(found, folder) {
    if (!found.length) return;
    const existing = new Set(state.entries.map((e) => fold(e.name)));
    const ops = [];
    let added = 0;
    let replaced = 0;
    await busy('Reading dropped files…', async () => {
      for (const [i, item] of found.entries()) {
        progress(i, found.length, 'Reading dropped files');
        const name = folder + item.path.join('\\');
        ops.push({ kind: 'put', name, bytes: new Uint8Array(await item.file.arrayBuffer()), modified: item.file.lastModified });
        if (existing.has(fold(name))) replaced += 1; else added += 1;
      }
    });
    const what = [added && `added ${added}`, replaced && `replaced ${replaced}`].filter(Boolean).join(', ');
    const label = ops.length === 1 ? `${replaced ? 'replaced' : 'added'} ${ops[0].name}` : `${what} members below ${folder || 'the top'}`;
    try {
      await record({ label, ops });
      say('');
    } catch (err) {
      say(`Not taken: ${errorText(err)}`);
      await replay(state.current);
    }
  }

  // ---------- take out ----------

  // Where a stored name goes below the chosen folder, as arcdig places it
  // with -d: its backslash folders become folders. `inside` is the engine's
  // word (staysInside, arcdig's own rule) on whether the name stays below
  // the folder; a name refused there, or naming no file, goes nowhere.
  function placeOf(name, inside) {
    if (!inside) return null;
    const parts = name.split(/[\\/]/).filter((p) => p !== '' && p !== '.');
    return parts.length ? parts : null;
  }

  // Gives `give` each file taking `names` out makes, in the order of
  // `names`, one at a time and waiting for it: pictures exported one by one
  // when asked for, every other member read with those next to it in line
  // (readEach reads members that lie together in one go), so that a folder
  // is written as the members come and never holds them all. {count,
  // refused}: the files given, and the names not taken.
  async function takeFiles(names, give) {
    const asPictures = $('as-pictures').checked;
    const refused = [];
    let done = 0;
    let count = 0;
    const hand = async (file) => {
      await give(file);
      count += 1;
    };
    let plain = [];  // {name, parts}: the members next in line, read as stored
    const readPlain = async () => {
      const group = plain;
      plain = [];
      let i = 0;
      for await (const { bytes } of engine().readEach(group.map((member) => member.name))) {
        await hand({ parts: group[i++].parts, bytes });
        progress(++done, names.length, 'Taking out');
      }
    };
    const inside = await engine().staysInside(names);
    for (const [index, name] of names.entries()) {
      const parts = placeOf(name, inside[index]);
      if (!parts) { refused.push(name); ++done; continue; }
      if (asPictures && isSti(name)) {
        await readPlain();
        try {
          const files = await engine().exportImage(name);
          for (const [key, bytes] of Object.entries(files)) {
            await hand({ parts: [...parts.slice(0, -1), ...key.split(/[\\/]/).filter(Boolean)], bytes });
          }
          progress(++done, names.length, 'Taking out');
          continue;
        } catch (err) {
          refused.push(`${name} (${errorText(err)}; taken as it is stored)`);
        }
      }
      plain.push({ name, parts });
    }
    await readPlain();
    return { count, refused };
  }

  async function takeOut(names) {
    if (!names.length) return;
    let directory = null;
    if (typeof window.showDirectoryPicker === 'function') {
      try {
        directory = await window.showDirectoryPicker({ mode: 'readwrite' });
      } catch (err) {
        if (err && err.name === 'AbortError') return;
        directory = null;
      }
    }
    try {
      const { count, refused } = directory ? await writeIntoFolder(directory, names) : await downloadZip(names);
      const note = refused.length ? `\nNot taken (unsafe path): ${refused.join(', ')}` : '';
      say(`${count} file(s) taken out${directory ? ` into ${directory.name}` : ' as a ZIP file'}.${note}`, refused.length ? '' : 'info');
    } catch (err) {
      say(`Taking out failed: ${errorText(err)}`);
    }
  }

  // Takes `names` out into the folder `root`, each file written as it is
  // read.
  async function writeIntoFolder(root, names) {
    return busy('Taking out…', () => takeFiles(names, async (f) => {
      let dir = root;
      for (const part of f.parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, { create: true });
      const handle = await dir.getFileHandle(f.parts[f.parts.length - 1], { create: true });
      const writable = await handle.createWritable();
      await writable.write(f.bytes);
      await writable.close();
    }));
  }

  // Takes `names` out as one ZIP download.
  async function downloadZip(names) {
    const entries = {};
    const taken = await busy('Taking out…', () => takeFiles(names, (f) => { entries[f.parts.join('/')] = f.bytes; }));
    const bytes = await busy('Making the ZIP file…', () => engine().zip(entries));
    const base = state.current.file.name.replace(/\.slf$/i, '');
    download(new Blob([bytes], { type: 'application/zip' }), `${base}.zip`);
    return taken;
  }

  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = el('a', { href: url, download: name });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // ---------- save ----------

  async function save() {
    if (!state.current) return;
    try {
      const blob = await busy('Building the archive…', () => engine().build(readProgress('Building:')));
      download(blob, state.current.file.name);
      say(`Saved as a download named ${state.current.file.name}; the opened file is unchanged.`, 'info');
    } catch (err) {
      say(`Not saved, the archive would not be game-ready:\n${errorText(err)}`);
    }
  }

  // ---------- wiring ----------

  function dropTargetRow(event) {
    const index = rowIndexOf(event.target);
    if (index < 0) return '';
    const row = state.rows[index];
    return row.kind === 'folder' ? row.path : folderOf(row.name);
  }

  function wire() {
    // The picked files stay in the input (scripts read them there); it is
    // emptied as the picker opens, so that picking the same file again opens it.
    $('open-input').addEventListener('change', (event) => openFiles(event.target.files));
    $('open-input').addEventListener('click', (event) => { event.target.value = ''; });
    $('archive-select').addEventListener('change', (event) => switchArchive(Number(event.target.value)));
    $('stop').addEventListener('click', () => stop().catch((err) => say(errorText(err))));
    $('save').addEventListener('click', save);
    $('undo').addEventListener('click', () => state.current && state.current.changes.length
      && undoChange(state.current.changes.length - 1));
    $('filter').addEventListener('input', (event) => {
      state.filter = event.target.value;
      applyFilter().catch((err) => say(errorText(err)));
    });
    for (const radio of document.querySelectorAll('input[name="view"]')) {
      radio.addEventListener('change', () => { state.view = radio.value; draw(); });
    }
    for (const button of document.querySelectorAll('#columns button')) {
      button.addEventListener('click', () => {
        const key = button.dataset.sort;
        state.sort = { key, dir: state.sort.key === key ? -state.sort.dir : 1 };
        draw();
      });
    }
    const members = $('members');
    members.addEventListener('keydown', onMembersKey);
    members.addEventListener('click', onMembersClick);
    let scrollFrame = 0;
    members.addEventListener('scroll', () => {
      cancelAnimationFrame(scrollFrame);
      scrollFrame = requestAnimationFrame(drawWindow);
    });
    members.addEventListener('dragover', (event) => {
      if (!state.current) return;
      event.preventDefault();
      event.stopPropagation();
      members.classList.add('drop-target');
    });
    members.addEventListener('dragleave', () => members.classList.remove('drop-target'));
    members.addEventListener('drop', async (event) => {
      members.classList.remove('drop-target');
      if (!state.current) return;
      event.preventDefault();
      event.stopPropagation();
      const folder = dropTargetRow(event);
      try {
        await putFiles(await droppedFiles(event.dataTransfer), folder);
      } catch (err) {
        say(`The dropped files could not be read: ${errorText(err)}`);
      }
    });
    $('take-selected').addEventListener('click', () => takeOut(selectedNames()));
    $('take-all').addEventListener('click', () => takeOut(state.entries.map((e) => e.name)));
    $('remove-selected').addEventListener('click', removeSelected);

    // Changes live only in this page until saved.
    window.addEventListener('beforeunload', (event) => {
      if (state.archives.some((a) => a.changes.length)) event.preventDefault();
    });

    // Archives dropped anywhere else open.
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      document.body.classList.add('dropping');
    });
    document.addEventListener('dragleave', (event) => {
      if (!event.relatedTarget) document.body.classList.remove('dropping');
    });
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      document.body.classList.remove('dropping');
      openFiles(event.dataTransfer.files);
    });
  }

  wire();
})();
