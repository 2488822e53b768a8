// window.workbench: the page's engine, for the page's controls, the browser
// console and the tests. Every method returns a Promise; `ready` is one.
// The engine runs in a Web Worker (web/worker.js, whose source build.mjs
// puts in WORKBENCH_WORKER); this side keeps what the user did (the opened
// File, the members put and removed) so that a worker stopped in long work
// is replaced by a new one that is given the same state again.
/* global WORKBENCH_WORKER */
'use strict';
(function () {
  const workerUrl = URL.createObjectURL(new Blob([WORKBENCH_WORKER], { type: 'text/javascript' }));
  let worker = null;
  let started = null;  // resolves when the worker's engine is ready
  let nextId = 1;
  const pending = new Map();  // id -> {resolve, reject, onProgress}
  const state = { file: null, changes: [] };  // changes: ['put', name, bytes] or ['remove', name], in order

  function engineError(error) {
    const wrapped = new Error(error.message);
    for (const [key, value] of Object.entries(error)) if (key !== 'message') wrapped[key] = value;
    return wrapped;
  }

  function start() {
    worker = new Worker(workerUrl);
    started = new Promise((resolve, reject) => {
      worker.onmessage = (event) => {
        const message = event.data;
        if ('ready' in message) {
          if (message.ready) resolve(); else reject(new Error(`The engine did not start: ${message.error}`));
          return;
        }
        const waiting = pending.get(message.id);
        if (!waiting) return;
        if (message.progress) {
          if (waiting.onProgress) waiting.onProgress(message.progress);
          return;
        }
        pending.delete(message.id);
        if (message.ok) waiting.resolve(message.value); else waiting.reject(engineError(message.error));
      };
      worker.onerror = (event) => reject(new Error(`The engine failed: ${event.message}`));
    });
    return started;
  }

  // Sends one call to the worker; `onProgress` is given {done, total} while
  // it works, where the call reports them.
  function send(method, args, onProgress) {
    return started.then(() => new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject, onProgress });
      worker.postMessage({ id, method, args });
    }));
  }

  function copyOf(bytes) {
    if (bytes instanceof Uint8Array) return new Uint8Array(bytes);
    if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes.slice(0));
    if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    throw new TypeError('bytes must be a Uint8Array, an ArrayBuffer or a typed array');
  }

  async function bytesOf(value) {
    return value instanceof Blob ? new Uint8Array(await value.arrayBuffer()) : copyOf(value);
  }

  // Gives a new worker the state of the one it replaces.
  async function replay() {
    if (state.file) await send('open', [state.file]);
    for (const [verb, name, bytes, modified] of state.changes) await send(verb, verb === 'put' ? [name, bytes, modified] : [name]);
  }

  const workbench = {
    ready: start(),

    // Opens an archive (a File or Blob): {name, basePath, count}. Changes to
    // the archive opened before are dropped.
    async open(file, onProgress) {
      const opened = await send('open', [file], onProgress);
      state.file = file;
      state.changes = [];
      return opened;
    },
    // The header's fields, as arcpack --info shows them.
    info() { return send('info', []); },
    // arcpack --check's findings for the archive as opened. Like open,
    // build and check, it gives {done, total} (bytes of the archive read) to
    // `onProgress` while it reads.
    findings(onProgress) { return send('findings', [], onProgress); },
    // [{name, size}] in stored order, with the changes made.
    list() { return send('list', []); },
    // A member's bytes (Uint8Array).
    read(name) { return send('read', [name]); },
    // The members `names` one by one, in that order, as {name, bytes}: what
    // read(name) gives each, but members next to each other in the archive
    // are read together (up to 16 MiB at a time), far faster than a read()
    // each; the bytes of members read together are views of one buffer.
    // Rejects, after the members before it, at the first name read() would
    // refuse, with read()'s error.
    async * readEach(names) {
      const given = [...names];
      for (let at = 0; at < given.length;) {
        const { members, taken } = await send('readMany', [given, at]);
        for (let i = 0; i < taken; ++i) yield { name: given[at + i], bytes: members[i] };
        at += taken;
      }
    },
    // Adds or replaces the member `name` (a stored name, backslashes between
    // folders) with `bytes` (a Uint8Array, ArrayBuffer, Blob or File). Its
    // record's time is {modified} (a Date or milliseconds since 1970) when
    // given, else a File's own, else now.
    async put(name, bytes, options = {}) {
      const copy = await bytesOf(bytes);
      const given = options.modified ?? (typeof File !== 'undefined' && bytes instanceof File ? bytes.lastModified : Date.now());
      const modified = given instanceof Date ? given.getTime() : Number(given);
      await send('put', [name, copy, modified]);
      state.changes.push(['put', name, copy, modified]);
    },
    async remove(name) {
      await send('remove', [name]);
      state.changes.push(['remove', name]);
    },
    // The changes made since the archive was opened, in order: [{verb, name}].
    changes() { return Promise.resolve(state.changes.map(([verb, name]) => ({ verb, name }))); },
    // Takes back the last change.
    async undo() {
      if (!state.changes.length) return false;
      state.changes.pop();
      await this.stop();
      return true;
    },
    // The new archive as a Blob (unchanged members are slices of the opened
    // File); rejects with the findings when the game would not load it.
    build(onProgress) { return send('build', [], onProgress); },
    // Which of `names` (stored names) match `pattern` by arcdig's wildcard
    // rules ('*' any run of bytes, '?' one byte, A-Z matched as a-z):
    // [true, false, ...], from the matcher arcdig calls.
    match(pattern, names) { return send('match', [pattern, names]); },
    // Which of `names` (stored names) arcdig takes out below the folder it
    // is given: [true, false, ...], by the rule arcdig refuses the others
    // with (no leading '\\' or '/', no ':', no '..' part).
    staysInside(names) { return send('staysInside', [names]); },
    // One ZIP file (Uint8Array) holding {path: bytes}, paths with '/'
    // between folders: the page's download of the files it takes out.
    zip(entries) { return send('zip', [entries]); },
    // arcpack --check's findings for an archive given as a Blob, a File or
    // its bytes.
    check(blob, onProgress) { return send('check', [blob instanceof Blob ? blob : new Blob([copyOf(blob)])], onProgress); },
    // {fileName: bytes}: the files arcimg export writes for the STI member
    // `name`.
    exportImage(name) { return send('exportImage', [name]); },
    // The STI bytes arcimg import makes from the sidecar and PNG files given
    // as {fileName: bytes}, refused with its messages; {remap: true} maps
    // RGB pictures onto the palette as --remap does; arcimg's warnings (an
    // edit that lost opaque index-0 pixels) go one by one to
    // {onWarning(message)}, else to the browser's console.
    async importImage(name, files, options = {}) {
      const copies = {};
      for (const [fileName, bytes] of Object.entries(files)) copies[fileName] = await bytesOf(bytes);
      const { bytes, warnings } = await send('importImage', [name, copies, { remap: Boolean(options.remap) }]);
      for (const warning of warnings) {
        if (options.onWarning) options.onWarning(warning); else console.warn(`warning: ${warning}`);
      }
      return bytes;
    },
    // Stops the work under way: the calls waiting reject, and a new engine
    // takes the archive and the changes made so far.
    async stop() {
      worker.terminate();
      for (const waiting of pending.values()) waiting.reject(new Error('Stopped'));
      pending.clear();
      await start();
      await replay();
    },
  };
  window.workbench = workbench;
})();
