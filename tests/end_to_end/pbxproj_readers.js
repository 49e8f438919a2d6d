// Reads a project file with one of two readers of Xcode project files from
// npm and prints what the end-to-end test compares with the tool's own reading
// of the same file: the object count; for each native target its name, its
// build phases in order and the build files of each (named through their
// file reference, with their settings); then every file reference's name,
// path and source tree, by identifier.
// Usage: node pbxproj_readers.js MODULES_DIR xcode|bacons PROJECT_FILE
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, reader, file] = process.argv.slice(2);
if (!file || (reader !== 'xcode' && reader !== 'bacons')) {
  process.stderr.write('usage: node pbxproj_readers.js MODULES_DIR xcode|bacons PROJECT_FILE\n');
  process.exit(2);
}
const load = (name) => require(require.resolve(name, { paths: [path.resolve(modules)] }));

// The xcode package keeps a quoted string as it stands in the file, quotes
// and escapes included; the text it stands for.
const escapes = { a: '\x07', b: '\b', f: '\f', n: '\n', r: '\r', t: '\t', v: '\v' };
function unquote(s) {
  if (s.length < 2 || s[0] !== '"' || s[s.length - 1] !== '"') return s;
  return s.slice(1, -1).replace(/\\(U[0-9a-fA-F]{4}|.)/gs, (all, e) => {
    if (e[0] === 'U' && e.length === 5) return String.fromCharCode(parseInt(e.slice(1), 16));
    return escapes[e] !== undefined ? escapes[e] : e;
  });
}

// The xcode package: objects grouped by isa, "KEY_comment" entries beside
// the values, references in arrays as {value, comment}.
function plainXcode(v) {
  if (typeof v === 'string') return unquote(v);
  if (typeof v === 'number') return String(v);
  if (Array.isArray(v)) return v.map(plainXcode);
  if (v && typeof v === 'object') {
    const keys = Object.keys(v);
    if (keys.length === 2 && 'value' in v && 'comment' in v) return plainXcode(v.value);
    const out = {};
    for (const k of keys) if (!k.endsWith('_comment')) out[unquote(k)] = plainXcode(v[k]);
    return out;
  }
  return String(v);
}

function plainBacons(v) {
  if (typeof v === 'string') return v;
  if (Array.isArray(v)) return v.map(plainBacons);
  if (v && typeof v === 'object' && !Buffer.isBuffer(v)) {
    const out = {};
    for (const k of Object.keys(v)) out[k] = plainBacons(v[k]);
    return out;
  }
  return Buffer.isBuffer(v) ? '<' + v.toString('hex') + '>' : String(v);
}

// The identifier -> object table, and the root object's identifier.
function read() {
  const text = fs.readFileSync(file, 'utf8');
  if (reader === 'bacons') {
    const doc = plainBacons(load('@bacons/xcode/json').parse(text));
    return { objects: doc.objects, root: doc.rootObject };
  }
  const project = load('xcode').project(file);
  project.parseSync();
  const doc = project.hash.project;
  const objects = {};
  for (const section of Object.values(doc.objects)) {
    for (const [id, object] of Object.entries(section)) {
      if (!id.endsWith('_comment')) objects[unquote(id)] = plainXcode(object);
    }
  }
  return { objects, root: plainXcode(doc.rootObject) };
}

// A string quoted: backslash and quote escaped, control characters as \u00XX.
function q(s) {
  return '"' + s.replace(/[\\"\x00-\x1f]/g, (c) =>
    c === '\\' || c === '"' ? '\\' + c : '\\u' + c.charCodeAt(0).toString(16).padStart(4, '0')) + '"';
}

// A value in one canonical line: dictionaries with their keys in order.
function render(v) {
  if (typeof v === 'string') return q(v);
  if (Array.isArray(v)) return '(' + v.map(render).join(',') + ')';
  const keys = Object.keys(v).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  return '{' + keys.map((k) => q(k) + '=' + render(v[k])).join(';') + '}';
}

const { objects, root } = read();
const lines = ['objects ' + Object.keys(objects).length];
const list = (v) => (Array.isArray(v) ? v : []);
const fileName = (buildFile) => {
  const ref = objects[buildFile.fileRef];
  if (ref) return ref.name !== undefined ? ref.name : ref.path !== undefined ? ref.path : '';
  const product = objects[buildFile.productRef];
  if (product && product.productName !== undefined) return product.productName;
  return '';
};
for (const targetId of list((objects[root] || {}).targets)) {
  const target = objects[targetId];
  if (!target || target.isa !== 'PBXNativeTarget') continue;
  lines.push('target ' + q(target.name || ''));
  for (const phaseId of list(target.buildPhases)) {
    const phase = objects[phaseId] || {};
    let line = ' phase ' + (phase.isa || '?') + ' ' + q(phase.name || '');
    if (phase.isa === 'PBXCopyFilesBuildPhase') {
      line += ' to ' + q(phase.dstSubfolderSpec || '') + ' ' + q(phase.dstPath || '');
    }
    lines.push(line);
    for (const buildFileId of list(phase.files)) {
      const buildFile = objects[buildFileId] || {};
      let entry = '  file ' + q(fileName(buildFile));
      if (buildFile.settings !== undefined) entry += ' ' + render(buildFile.settings);
      lines.push(entry);
    }
  }
}
for (const id of Object.keys(objects).sort()) {
  const o = objects[id];
  if (o.isa !== 'PBXFileReference') continue;
  lines.push('reference ' + id + ' name ' + (o.name !== undefined ? q(o.name) : '-') + ' path ' +
             (o.path !== undefined ? q(o.path) : '-') + ' in ' + q(o.sourceTree || ''));
}
process.stdout.write(lines.join('\n') + '\n');
