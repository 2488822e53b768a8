// The workbench's engine in a Web Worker: the core compiled to WebAssembly
// (web/engine/bindings.cpp), the PNG codec (fast-png) and the messages of
// window.workbench (web/workbench.js). An archive is a File read in slices
// when the core asks for bytes (FileReaderSync on File.slice), never read
// whole; a built archive is a Blob of slices of that File and new bytes.
//
// build.mjs prepends the engine's glue (createEngine) and the WebAssembly,
// deflated and in base64 (WORKBENCH_WASM).
import { decode as decodePng, encode as encodePng } from 'fast-png';
import { zipSync } from 'fflate';

/* global createEngine, WORKBENCH_WASM, FileReaderSync */

// An error as the page shows it: the message, and the hint line or the
// findings when there are any.
class EngineError extends Error {
  constructor(message, details = {}) {
    super(message);
    Object.assign(this, details);
  }
}

let engine = null;
let archive = null;  // the opened File
let source = null;   // what the engine reads from: the opened File, or a Blob being checked
// The call being answered, and the bytes it has read: its progress, posted
// at most every 100 ms while it reads.
const work = { id: 0, read: 0, posted: 0 };
const fileReader = new FileReaderSync();

// Reads `length` bytes at `offset` of the opened archive into the engine's
// memory at `into`: 0 when all were read, 1 when the file ends first, 2 when
// the read failed (the file changed or went away).
function readSource(offset, length, into) {
  if (!source || offset + length > source.size) return 1;
  try {
    const bytes = new Uint8Array(fileReader.readAsArrayBuffer(source.slice(offset, offset + length)));
    if (bytes.length !== length) return 1;
    engine.HEAPU8.set(bytes, into);
    work.read += length;
    if (performance.now() - work.posted > 100) {
      work.posted = performance.now();
      self.postMessage({ id: work.id, progress: { done: Math.min(work.read, source.size), total: source.size } });
    }
    return 0;
  } catch {
    return 2;
  }
}

async function inflated(base64) {
  const packed = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

const ready = (async () => {
  engine = await createEngine({ wasmBinary: await inflated(WORKBENCH_WASM), readSource });
})();

// Bytes copied into the engine's memory for one call, let go after it.
class Arguments {
  constructor() { this.pointers = []; }
  bytes(data) {
    const pointer = engine._malloc(Math.max(1, data.length));
    this.pointers.push(pointer);
    engine.HEAPU8.set(data, pointer);
    return [pointer, data.length];
  }
  text(string) { return this.bytes(new TextEncoder().encode(string)); }
  free() { for (const pointer of this.pointers) engine._free(pointer); }
}

// Calls a binding with arguments made by `make(args)`, and gives its result
// ({meta, items}) or throws its error.
function call(name, make) {
  const args = new Arguments();
  try {
    const status = engine[`_${name}`](...make(args));
    if (status !== 0) {
      const hint = engine.UTF8ToString(engine._wb_result_hint());
      const findings = engine.UTF8ToString(engine._wb_result_meta());
      const error = new EngineError(engine.UTF8ToString(engine._wb_result_error()),
        { ...(hint ? { hint } : {}), ...(findings ? { findings: JSON.parse(findings) } : {}) });
      engine._wb_result_clear();
      throw error;
    }
    const metaText = engine.UTF8ToString(engine._wb_result_meta());
    const items = [];
    for (let i = 0; i < engine._wb_result_items(); ++i) {
      const data = engine._wb_result_item_data(i);
      items.push({
        name: engine.UTF8ToString(engine._wb_result_item_name(i)),
        bytes: engine.HEAPU8.slice(data, data + engine._wb_result_item_size(i)),
      });
    }
    engine._wb_result_clear();
    return { meta: metaText ? JSON.parse(metaText) : null, items };
  } finally {
    args.free();
  }
}

// The last component of a stored name or path.
function fileNameOf(name) {
  return name.slice(Math.max(name.lastIndexOf('\\'), name.lastIndexOf('/')) + 1);
}

const kColourType = { indexed: 0, rgb: 1, rgba: 2 };

// A PNG picture of the engine's pixels, as arcimg writes it: indexed with
// every palette entry in order and index 0 transparent, or RGB; an indexed
// picture's offsets in an oFFs chunk.
function pngOf(file, samples, palette) {
  if (file.colour === 'rgb') {
    return encodePng({ width: file.width, height: file.height, data: samples, channels: 3, depth: 8 });
  }
  const colours = [];
  for (let i = 0; i < 256; ++i) colours.push([palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], i === 0 ? 0 : 255]);
  const png = encodePng({ width: file.width, height: file.height, data: samples, channels: 1, depth: 8, palette: colours });
  return file.offset ? withOffsets(png, file.offset) : png;
}

// CRC-32 of PNG chunks (ISO 3309), for the one chunk the codec does not
// write.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// `png` with an oFFs chunk (offsets in pixels) before its image data.
function withOffsets(png, [x, y]) {
  const chunk = new Uint8Array(4 + 4 + 9 + 4);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, 9);
  chunk.set([0x6f, 0x46, 0x46, 0x73], 4);  // "oFFs"
  view.setInt32(8, x);
  view.setInt32(12, y);
  chunk[16] = 0;  // unit: pixels
  view.setUint32(17, crc32(chunk.subarray(4, 17)));
  let at = 8;  // after the signature: the first chunk that holds image data
  const pngView = new DataView(png.buffer, png.byteOffset, png.byteLength);
  while (at + 8 <= png.length && String.fromCharCode(...png.subarray(at + 4, at + 8)) !== 'IDAT') {
    at += 12 + pngView.getUint32(at);
  }
  const out = new Uint8Array(png.length + chunk.length);
  out.set(png.subarray(0, at));
  out.set(chunk, at);
  out.set(png.subarray(at), at + chunk.length);
  return out;
}

// Refuses a PNG file whose pixels would take more memory, decoded, than its
// size can hold (deflate packs at most 1032 bytes into one) and 32 MiB: a
// damaged or hostile header does not make the decoder take more. Decoded, a
// palette picture takes a byte a pixel, one with alpha (or a tRNS colour) 4,
// any other 3; arcimg sets the same bounds.
function refuseLargePicture(name, bytes) {
  if (bytes.length < 26) return;  // too short to state a size: the decoder refuses it
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const width = view.getUint32(16);
  const height = view.getUint32(20);
  const most = Math.max(32 * 1024 * 1024, bytes.length * 1032);
  let transparency = false;
  for (let at = 8; at + 8 <= bytes.length;) {
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (type === 'IDAT') break;
    if (type === 'tRNS') transparency = true;
    at += 12 + view.getUint32(at);
  }
  const colourType = bytes[25];
  const perPixel = colourType === 3 ? 1 : colourType === 4 || colourType === 6 || transparency ? 4 : 3;
  const taken = width * height * perPixel;
  if (width * height > 65535 * 65535) {
    throw new EngineError(`Damaged PNG '${name}': ${width} x ${height} pixels are more than the ${65535 * 65535} allowed`);
  }
  if (taken > most) throw new EngineError(`Damaged PNG '${name}': the pixels take ${taken} bytes, more than the ${most} allowed`);
}

// A PNG file as the engine takes it: indexed (low bit depths one index a
// byte), RGB or RGBA with 8-bit samples (grey widened, 16-bit narrowed).
function pictureOf(name, bytes) {
  refuseLargePicture(name, bytes);
  let png;
  try {
    png = decodePng(bytes);
  } catch (error) {
    throw new EngineError(`Damaged PNG '${name}': ${error.message}`);
  }
  if (png.width > 65535 || png.height > 65535) throw new EngineError(`Picture wider or taller than 65535 pixels '${name}'`);
  const pixels = png.width * png.height;
  if (png.palette) {
    const indices = new Uint8Array(pixels);
    const perByte = 8 / png.depth;
    const rowBytes = Math.ceil(png.width / perByte);
    for (let y = 0; y < png.height; ++y) {
      for (let x = 0; x < png.width; ++x) {
        const byte = png.data[y * rowBytes + Math.floor(x / perByte)];
        const shift = 8 - png.depth * (1 + (x % perByte));
        indices[y * png.width + x] = (byte >> shift) & ((1 << png.depth) - 1);
      }
    }
    if (indices.some((index) => index >= png.palette.length)) {
      throw new EngineError(`Damaged PNG '${name}': a pixel's index lies past the palette`);
    }
    const palette = new Uint8Array(png.palette.length * 3);
    const alpha = [];
    png.palette.forEach((colour, i) => {
      palette.set(colour.slice(0, 3), 3 * i);
      alpha.push(colour.length > 3 ? colour[3] : 255);
    });
    while (alpha.length && alpha[alpha.length - 1] === 255) alpha.pop();
    return { width: png.width, height: png.height, colour: 'indexed', samples: indices, palette, alpha: Uint8Array.from(alpha) };
  }
  const channels = png.channels;
  const grey = channels <= 2;
  const hasAlpha = channels === 2 || channels === 4 || (png.transparency && png.transparency.length > 0);
  const out = new Uint8Array(pixels * (hasAlpha ? 4 : 3));
  const sample = png.depth === 16 ? (i) => png.data[i] >> 8 : (i) => png.data[i];
  const scale = png.depth < 8 ? 255 / ((1 << png.depth) - 1) : 1;
  for (let p = 0; p < pixels; ++p) {
    const at = p * channels;
    const rgb = grey ? [sample(at), sample(at), sample(at)] : [sample(at), sample(at + 1), sample(at + 2)];
    const o = p * (hasAlpha ? 4 : 3);
    out[o] = rgb[0] * scale; out[o + 1] = rgb[1] * scale; out[o + 2] = rgb[2] * scale;
    if (hasAlpha) {
      if (channels === 2 || channels === 4) {
        out[o + 3] = sample(at + channels - 1);
      } else {
        const key = png.transparency;
        const raw = grey ? [png.data[at]] : [png.data[at], png.data[at + 1], png.data[at + 2]];
        out[o + 3] = raw.every((value, i) => value === key[i]) ? 0 : 255;
      }
    }
  }
  return { width: png.width, height: png.height, colour: hasAlpha ? 'rgba' : 'rgb', samples: out, palette: new Uint8Array(0), alpha: new Uint8Array(0) };
}

// Members put since the archive was opened, under their names folded as the
// game looks them up (A-Z as a-z): {name, bytes}, or null for a member
// removed. A member put under the name of one the archive holds replaces it.
let changes = new Map();

function folded(name) {
  return name.replace(/[A-Z]/g, (letter) => letter.toLowerCase());
}

function noSuchMember(name) {
  return new EngineError(`No member named '${name}'${archive ? ` in '${archive.name}'` : ''}`);
}

// The bytes of member `name` as the archive now holds it.
function memberBytes(name) {
  const change = changes.get(folded(name));
  if (change === null) throw noSuchMember(name);
  if (change) return change.bytes;
  if (!archive) throw noSuchMember(name);
  return call('wb_read', (a) => a.text(name)).items[0].bytes;
}

// Reading many members (readMany): runs of members that lie next to each
// other in the archive are read with one slice of the File, as one slice
// of many members' bytes costs far less than a slice for each; a call
// hands back at most this many bytes (or one member, if larger), so that
// memory follows the bound, not the archive.
const kReadManyBound = 16 * 1024 * 1024;
// Bytes between two members that a run reads over rather than starting a
// new slice.
const kRunGap = 64 * 1024;
// Names located in the engine at once.
const kLocateAtOnce = 4096;

// The members `names[from]`, `names[from + 1]`, ... as the archive now holds
// them, as many as fit in kReadManyBound: {members: [bytes], taken}, the
// members read together views of one buffer. A name
// the engine cannot read ends the call before it, so that the next call
// starts with it and gives its error as read(name) gives it.
function readMany(names, from = 0) {
  const wanted = names.slice(from, from + kLocateAtOnce);
  const ranges = archive ? locateMembers(wanted) : wanted.map(() => null);
  const members = [];
  const slices = [];
  let total = 0;
  let at = 0;
  // The archive member at `i`, unchanged and readable with the others, or null.
  const inArchive = (i) => (i >= wanted.length || changes.has(folded(wanted[i])) || !ranges[i] || ranges[i][1] > kReadManyBound ? null : ranges[i]);
  while (at < wanted.length && (members.length === 0 || total < kReadManyBound)) {
    const first = inArchive(at);
    if (!first) {
      const change = changes.get(folded(wanted[at]));
      if (members.length && (change === null || (change === undefined && !ranges[at]))) break;
      const bytes = memberBytes(wanted[at]);
      members.push(bytes);
      total += bytes.length;
      ++at;
      continue;
    }
    // The run: members after `first` whose bytes follow within kRunGap,
    // while the slice stays within what this call may still take.
    const start = first[0];
    let end = first[0] + first[1];
    let last = at + 1;
    for (let next = inArchive(last); next && next[0] >= end && next[0] - end <= kRunGap &&
      next[0] + next[1] - start <= Math.max(kReadManyBound - total, first[1]); next = inArchive(last)) {
      end = next[0] + next[1];
      ++last;
    }
    // The members are handed on as views of the slice, which moves to the
    // page rather than being copied.
    const slice = readSlice(start, end - start);
    slices.push(slice.buffer);
    for (; at < last; ++at) {
      const [offset, length] = ranges[at];
      members.push(slice.subarray(offset - start, offset - start + length));
      total += length;
    }
  }
  return new Moving({ members, taken: at }, slices);
}

// A call's value whose buffers `moved` go to the page (transferred) rather
// than being copied there.
class Moving {
  constructor(value, moved) {
    this.value = value;
    this.moved = moved;
  }
}

// Where each of `names` lies in the archive: [offset, length] or null
// where reading it would fail (see wb_locate).
function locateMembers(names) {
  return call('wb_locate', (a) => a.bytes(zeroEnded(names))).meta;
}

// `names` in UTF-8, each ended by a zero byte, as the engine takes lists of
// names.
function zeroEnded(names) {
  const encoder = new TextEncoder();
  const encoded = names.map((name) => encoder.encode(name));
  const joined = new Uint8Array(encoded.reduce((total, name) => total + name.length + 1, 0));
  let at = 0;
  for (const name of encoded) {
    joined.set(name, at);
    at += name.length + 1;
  }
  return joined;
}

// `length` bytes at `offset` of the opened archive, read with one slice;
// failing as the engine's reads fail.
function readSlice(offset, length) {
  let bytes;
  try {
    bytes = new Uint8Array(fileReader.readAsArrayBuffer(archive.slice(offset, offset + length)));
  } catch {
    throw new EngineError(`Error reading file '${archive.name ?? 'archive.slf'}'`);
  }
  if (bytes.length !== length) throw new EngineError(`Unexpected end of file in '${archive.name ?? 'archive.slf'}'`);
  return bytes;
}

function openArchive(file) {
  changes = new Map();
  archive = source = file;
  try {
    return call('wb_open', (a) => [...a.text(file.name ?? 'archive.slf'), file.size]).meta;
  } catch (error) {
    archive = source = null;
    throw error;
  }
}

// The findings for an archive given as a Blob or File.
function checkArchive(blob) {
  source = blob;
  try {
    return call('wb_check', (a) => [...a.text(blob.name ?? 'archive.slf'), blob.size]).meta;
  } finally {
    source = archive;
  }
}

function sameBytes(left, right) {
  if (left.length !== right.length) return false;
  for (let i = 0; i < left.length; ++i) if (left[i] !== right[i]) return false;
  return true;
}

// FILETIME ticks (100 ns since 1601) of a time in milliseconds since 1970,
// in decimal.
function fileTime(milliseconds) {
  return (BigInt(Math.round(milliseconds * 10000)) + 116444736000000000n).toString();
}

// The new archive as arcpack --update and --remove write it, as the engine
// plans it (slf::planUpdate, which arcpack calls too): a Blob whose
// unchanged members are slices of the opened File. A member put with the
// very bytes of the one member it replaces stays as it is, time included.
function buildArchive() {
  if (!archive) throw new EngineError('No archive is open');
  const puts = [];
  const putBytes = [];
  const removes = [];
  for (const [key, change] of changes) {
    if (change === null) {
      removes.push(key);
      continue;
    }
    puts.push({ name: change.name, size: change.bytes.length, time: fileTime(change.modified) });
    putBytes.push(change.bytes);
  }
  const { meta: plan } = call('wb_plan', (a) => a.text(JSON.stringify({ puts, removes })));
  plan.replaces.forEach((range, i) => {
    if (!range || range[1] !== putBytes[i].length) return;
    const stored = new Uint8Array(fileReader.readAsArrayBuffer(archive.slice(range[0], range[0] + range[1])));
    puts[i].unchanged = sameBytes(stored, putBytes[i]);
  });
  const { meta, items } = call('wb_build', (a) => a.text(JSON.stringify({ puts, removes })));
  const parts = meta.pieces.map((piece) => {
    if ('made' in piece) return items[piece.made].bytes;
    if ('archive' in piece) return archive.slice(piece.archive[0], piece.archive[0] + piece.archive[1]);
    return putBytes[piece.put];
  });
  return new Blob(parts, { type: 'application/octet-stream' });
}

// Which of `names` match `pattern` by arcdig's wildcard rules, as the
// engine's matcher (the one arcdig calls) says: [true, false, ...].
function matchNames(pattern, names) {
  return call('wb_match', (a) => [...a.text(pattern), ...a.bytes(zeroEnded(names))]).meta;
}

// [{name, size}]: the archive's members in stored order, a replaced one in
// its place with its new name and size, a removed one left out, then the
// members added, in the order they were put.
function listMembers() {
  const listed = [];
  const seen = new Set();
  for (const [name, size] of archive ? call('wb_list', () => []).meta : []) {
    const key = folded(name);
    const change = changes.get(key);
    seen.add(key);
    if (change === null) continue;
    listed.push(change ? { name: change.name, size: change.bytes.length } : { name, size });
  }
  for (const [key, change] of changes) {
    if (change && !seen.has(key)) listed.push({ name: change.name, size: change.bytes.length });
  }
  return listed;
}

// Puts member `name`; its record's time is `modified` (milliseconds since
// 1970), as arcpack takes a file's modification time.
function putMember(name, bytes, modified) {
  if (typeof name !== 'string' || !name) throw new EngineError('A member needs a name');
  changes.set(folded(name), { name, bytes, modified });
}

function removeMember(name) {
  memberBytes(name);
  changes.set(folded(name), null);
}

// Picture export: {fileName: bytes} as arcimg export writes the files of the
// STI image `name` holds.
function exportImage(name, bytes = memberBytes(name)) {
  const { meta, items } = call('wb_export_image', (a) => [...a.text(fileNameOf(name)), ...a.bytes(bytes)]);
  const files = {};
  meta.files.forEach((file, i) => {
    files[file.name] = file.kind === 'picture' ? pngOf(file, items[i].bytes, meta.palette) : items[i].bytes;
  });
  return files;
}

// Picture import: the STI image `name` rebuilt from its sidecar
// (FILENAME.json among `files`) and the PNG files it names, as arcimg import
// rebuilds it: {bytes, warnings}, arcimg's warnings without its program name.
function importImage(name, files, options = {}) {
  const sidecarName = `${fileNameOf(name)}.json`;
  const sidecar = files[sidecarName];
  if (!sidecar) throw new EngineError(`Can't open file '${sidecarName}'`);
  const sidecarArgs = (a) => [...a.text(sidecarName), ...a.bytes(sidecar)];
  const { meta } = call('wb_sidecar_files', sidecarArgs);
  // A picture beyond those the sidecar names is refused before any is read,
  // as arcimg refuses it.
  if (files[meta.extra]) call('wb_import_image', (a) => [...sidecarArgs(a), 0, 1]);
  meta.files.forEach((file, index) => {
    if (!file) return;
    if (!files[file]) throw new EngineError(`Can't open file '${file}'`);
    const picture = pictureOf(file, files[file]);
    call('wb_import_picture', (a) => [index, picture.width, picture.height, kColourType[picture.colour],
      ...a.bytes(picture.samples), a.bytes(picture.palette)[0], picture.palette.length / 3,
      ...a.bytes(picture.alpha)]);
  });
  const result = call('wb_import_image', (a) => [...sidecarArgs(a), options.remap ? 1 : 0, 0]);
  return { bytes: result.items[0].bytes, warnings: result.meta.warnings };
}

const methods = {
  // The page's ZIP download of files taken out: {path: bytes} ('/' between
  // folders) as one ZIP file, stored without compression.
  zip: (entries) => zipSync(entries, { level: 0 }),
  open: (file) => openArchive(file),
  list: () => listMembers(),
  info: () => call('wb_info', () => []).meta,
  findings: () => call('wb_findings', () => []).meta,
  put: (name, bytes, modified) => putMember(name, bytes, modified),
  build: () => buildArchive(),
  match: (pattern, names) => matchNames(pattern, names),
  check: (blob) => checkArchive(blob),
  remove: (name) => removeMember(name),
  read: (name) => memberBytes(name),
  readMany: (names, from) => readMany(names, from),
  staysInside: (names) => call('wb_stays_inside', (a) => a.bytes(zeroEnded(names))).meta,
  exportImage: (name) => exportImage(name),
  importImage: (name, files, options) => importImage(name, files, options),
};

self.onmessage = async (event) => {
  const { id, method, args } = event.data;
  try {
    await ready;
    if (!methods[method]) throw new EngineError(`No such call: ${method}`);
    Object.assign(work, { id, read: 0, posted: performance.now() });
    const value = await methods[method](...args);
    if (value instanceof Moving) self.postMessage({ id, ok: true, value: value.value }, value.moved);
    else self.postMessage({ id, ok: true, value });
  } catch (error) {
    const { message, ...details } = error instanceof Error ? { ...error, message: error.message } : { message: String(error) };
    self.postMessage({ id, ok: false, error: { message, ...details } });
  }
};
ready.then(() => self.postMessage({ ready: true }), (error) => self.postMessage({ ready: false, error: String(error) }));
