// A stand-in for osascript's JavaScript for Automation host, for running the
// generated dialog scripts in Node.js:
//   node jxa_host.js SCRIPT_FILE RECORD_FILE
// The script is compiled in strict mode and its run() called. The dialogs
// record what they were given (as JSON, in RECORD_FILE, and the prompt's text
// as it arrived, in RECORD_FILE.prompt) and then act as the
// environment says: JXA_ACT=answer returns JXA_ANSWER, JXA_ACT=cancel throws
// the user's cancel (errorNumber -128), JXA_ACT=fail throws another error.
// As osascript does, the value run() returns is printed with a line feed.
'use strict';
const fs = require('fs');
const vm = require('vm');

const [scriptFile, recordFile] = process.argv.slice(2);
const source = fs.readFileSync(scriptFile, 'utf8');
const record = { imports: [], calls: [] };
const save = () => fs.writeFileSync(recordFile, JSON.stringify(record));

class ExitRequest {
  constructor(status) { this.status = status; }
}

function dialogOutcome(prompt, answer) {
  fs.writeFileSync(recordFile + '.prompt', String(prompt));
  const act = process.env.JXA_ACT;
  if (act === 'cancel') {
    const e = new Error('User canceled.');
    e.errorNumber = -128;
    throw e;
  }
  if (act === 'fail') {
    const e = new Error('The dialog could not be shown.');
    e.errorNumber = -1743;
    throw e;
  }
  return answer(process.env.JXA_ANSWER);
}

const app = {
  includeStandardAdditions: false,
  activate() { record.calls.push({ name: 'activate' }); },
  displayDialog(prompt, options) {
    record.calls.push({ name: 'displayDialog', prompt, options,
                        additions: this.includeStandardAdditions });
    return dialogOutcome(prompt, (text) => ({ buttonReturned: 'OK', textReturned: text }));
  },
  chooseFolder(options) {
    record.calls.push({ name: 'chooseFolder', options, additions: this.includeStandardAdditions });
    return dialogOutcome(options.withPrompt, (text) => new Path(text));
  },
  chooseFile(options) {
    record.calls.push({ name: 'chooseFile', options, additions: this.includeStandardAdditions });
    return dialogOutcome(options.withPrompt, (text) => new Path(text));
  },
};

function Path(text) {
  if (!(this instanceof Path)) return new Path(text);
  this.text = text;
}
Path.prototype.toString = function () { return this.text; };

// $("text") wraps a string as an NSString would; $.exit ends the process.
function $(text) {
  return {
    dataUsingEncoding(encoding) {
      if (encoding !== $.NSUTF8StringEncoding) throw new Error('not UTF-8');
      return Buffer.from(String(text), 'utf8');
    },
  };
}
$.NSUTF8StringEncoding = 4;
$.NSFileHandle = {
  fileHandleWithStandardError: { writeData(data) { fs.writeSync(2, data); } },
};
$.exit = (status) => { throw new ExitRequest(status); };

const sandbox = {
  Application: { currentApplication: () => app },
  ObjC: { import: (name) => { record.imports.push(name); } },
  $,
  Path,
};

let status = 0;
try {
  const script = new vm.Script('"use strict";\n' + source, { filename: 'dialog.js' });
  const context = vm.createContext(sandbox);
  script.runInContext(context);
  if (typeof context.run !== 'function') throw new Error('the script has no run function');
  const result = context.run();
  fs.writeSync(1, String(result) + '\n');
} catch (e) {
  if (!(e instanceof ExitRequest)) {
    save();
    fs.writeSync(2, 'host: ' + (e && e.stack ? e.stack : String(e)) + '\n');
    process.exit(99);
  }
  status = e.status;
}
save();
process.exit(status);
