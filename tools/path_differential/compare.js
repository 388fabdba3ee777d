// Asks the page's path rules (the answers program built beside the tests) and node's path.posix /
// path.win32 the same generated questions, and reports every answer that differs, except those
// where node contradicts itself and the page keeps its own answer (EXCEPTIONS below, the list
// that docs/page-api.md gives under "Where the answers differ from node's").
//
//   node compare.js <answers-program> [--seed N] [--count N] [--show N]
//
// --count is the number of questions for each system (25000), --seed makes another set (the same
// seed always makes the same questions), --show the number of differences printed (40). Exits 1
// when a difference is left unexplained, 77 (skipped) when node's path module is too old to
// compare with.
'use strict';

const {spawnSync} = require('child_process');
const path = require('path');

function parseOptions(argv) {
  const options = {program: argv[0], seed: 20261214, count: 25000, show: 40};
  for (let i = 1; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    if (!(name in options) || name === 'program' || i + 1 >= argv.length)
      throw new Error(`unknown option ${argv[i]}`);
    options[name] = Number(argv[i + 1]);
  }
  if (!options.program) throw new Error('usage: node compare.js <answers-program> [options]');
  return options;
}

// A small seeded generator (mulberry32), so that a run can be repeated exactly.
function makeRandom(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    below: (n) => Math.floor(next() * n),
    chance: (p) => next() < p,
    pick(list) { return list[this.below(list.length)]; },
  };
}

const SEPARATORS = ['/', '/', '\\', '\\', '//', '\\\\', '/\\', '\\/', '///'];
const NAMES = [
  'a', 'b', 'abc', 'x.txt', 'a.b.c', '.profile', '.', '.', '..', '..', '...', 'a.', '.a.',
  ' ', 'é', 'файл.md', '?', '*', '😀', '\u0000', 'a\tb',
  // Reserved device names, as names, before a colon, and one character away.
  'CON', 'nul', 'Com1', 'LPT9', 'com¹', 'AUX', 'prn', 'COM0', 'NULL', 'COM10', 'CONx', 'aux.txt',
  'COM³', 'CON:', 'nul:a', 'COM1:', 'lpt3:..', 'NUL:.', 'con:con', 'cOn:', 'lpt²:x', 'AUX:..',
  // Colons: drives, drive-relative paths, streams.
  'C:', 'c:', 'z:', ':', 'a:', 'ab:', 'C:foo', 'D:..', '.:', '::', 'a:b', 'x.y:z', '1:',
];
const PREFIXES = [
  '', '', '', '', '', '/', '\\', '//', '\\\\', '///', 'C:', 'c:', 'C:\\', 'C:/', 'D:', 'c:..',
  '\\\\server\\share', '\\\\server\\share\\', '//server/share/', '\\\\server', '\\\\server\\',
  '\\\\.\\', '\\\\?\\', '//./', '//?/', '\\\\.\\COM1', '\\\\?\\C:\\', '\\\\.\\pipe\\',
  '\\\\?\\UNC\\server\\share\\', 'CON:', 'nul:', './', '../', '.\\',
];
const CHARACTERS = ['a', 'b', '.', '.', '/', '/', '\\', '\\', ':', ':', 'C', 'c', 'O', 'N', 'U', 'L',
                    '1', '?', ' '];
const WORKING_DIRS = {
  posix: ['/home/myself/node', '/', '/a b/ü'],
  windows: ['C:\\work\\studio', 'c:\\', 'D:\\x', '\\\\server\\share\\dir', '\\\\server\\share\\'],
};

function generatePath(random) {
  if (random.chance(0.25)) {
    let text = '';
    const length = random.below(9);
    for (let i = 0; i < length; ++i) text += random.pick(CHARACTERS);
    return text;
  }
  let text = random.pick(PREFIXES);
  const parts = random.below(5);
  for (let i = 0; i < parts; ++i) {
    text += random.pick(NAMES);
    if (i + 1 < parts || random.chance(0.3)) text += random.pick(SEPARATORS);
  }
  return text;
}

function generateParts(random) {
  const parts = [];
  const count = random.below(5);
  for (let i = 0; i < count; ++i) parts.push(random.chance(0.1) ? '' : generatePath(random));
  return parts;
}

function generateSuffix(random, text) {
  const choice = random.below(6);
  if (choice === 0) return text;
  if (choice === 1) return random.pick(NAMES);
  if (choice === 2) return '';
  // The end of the path, in whole characters (a lone half of a surrogate pair is no text).
  const characters = Array.from(text);
  return characters.slice(characters.length - 1 - random.below(Math.min(characters.length, 6)))
      .join('');
}

function generateQuestions(random, style, count) {
  const questions = [
    {style, operation: 'sep', arguments: []},
    {style, operation: 'delimiter', arguments: []},
  ];
  const operations = ['normalize', 'normalize', 'join', 'join', 'resolve', 'resolve', 'basename',
                      'basename', 'dirname', 'extname', 'isAbsolute'];
  while (questions.length < count) {
    const operation = random.pick(operations);
    const question = {style, operation, arguments: []};
    if (operation === 'join' || operation === 'resolve') {
      question.arguments = generateParts(random);
      if (operation === 'resolve') question.workingDir = random.pick(WORKING_DIRS[style]);
    } else {
      question.arguments = [generatePath(random)];
      if (operation === 'basename' && random.chance(0.6))
        question.arguments.push(generateSuffix(random, question.arguments[0]));
    }
    questions.push(question);
  }
  return questions;
}

function nodeAnswer(question) {
  const rules = question.style === 'windows' ? path.win32 : path.posix;
  const args = question.arguments;
  switch (question.operation) {
    case 'sep': return rules.sep;
    case 'delimiter': return rules.delimiter;
    case 'isAbsolute': return String(rules.isAbsolute(args[0]));
    case 'join': return rules.join(...args);
    case 'resolve': {
      // The working folder is the question's, as the page's rules are given theirs.
      const cwd = process.cwd;
      process.cwd = () => question.workingDir;
      try {
        return rules.resolve(...args);
      } finally {
        process.cwd = cwd;
      }
    }
    default: return rules[question.operation](...args);
  }
}

const isWindowsSeparator = (c) => c === '/' || c === '\\';
const RESERVED_NAMES = [
  'CON', 'PRN', 'AUX', 'NUL', ...[1, 2, 3, 4, 5, 6, 7, 8, 9, '¹', '²', '³'].flatMap(
      (digit) => [`COM${digit}`, `LPT${digit}`]),
];

// A path that starts with a device name before a colon.
const DEVICE_ROOT = new RegExp(`^(${RESERVED_NAMES.join('|')}):`, 'i');

// The text that a Windows normalize or join normalizes, undefined for other questions.
function normalizedText(question) {
  if (question.style !== 'windows') return undefined;
  if (question.operation === 'normalize') return question.arguments[0];
  if (question.operation === 'join') return question.arguments.filter((a) => a).join('\\');
  return undefined;
}

// Where node contradicts itself and the page keeps its own answer. Each rule says when it applies
// and which answer node gives there; any other difference is a fault.
const EXCEPTIONS = [
  {
    name: 'a suffix given for a path that ends in a separator: node keeps the separators ' +
        '(basename("a/", "ba") is "a/", basename("a/") is "a")',
    applies(question, node, ours) {
      if (question.operation !== 'basename' || !question.arguments[1]) return false;
      const text = question.arguments[0];
      const separator = question.style === 'windows' ? isWindowsSeparator : (c) => c === '/';
      let start = text.length;
      while (start > 0 && separator(text[start - 1])) --start;
      return start < text.length && node === ours + text.slice(start);
    },
  },
  {
    name: 'a reserved device name and one more character, with no colon (NULL, COM10): node ' +
        'adds ".\\" because its check of the name before the colon drops the last character ' +
        'when there is no colon',
    applies(question, node, ours) {
      const text = normalizedText(question);
      return text !== undefined && !text.includes(':') &&
          RESERVED_NAMES.includes(text.slice(0, -1).toUpperCase()) && node === `.\\${ours}`;
    },
  },
  {
    name: 'a device name before a colon reached after leading "." parts: we answer as for the ' +
        'path without them (normalize(".\\COM1:..\\..") is ".\\COM1:..\\..", as for ' +
        '"COM1:..\\.."; node answers ".", letting ".." take the device name away)',
    applies(question, node, ours) {
      const text = normalizedText(question);
      if (text === undefined) return false;
      const name = text.replace(/^(\.([\\/]+|$))+/, '');
      return name !== text && DEVICE_ROOT.test(name) && ours === path.win32.normalize(name);
    },
  },
  {
    name: 'a relative result that ".." turned into a device name before a colon: we write ".\\" ' +
        'before it, as for a path that starts with one (normalize("a\\..\\CON:x") is ' +
        '".\\CON:x" like normalize("CON:x"); node answers "CON:x")',
    applies(question, node, ours) {
      return normalizedText(question) !== undefined && DEVICE_ROOT.test(node) &&
          ours === `.\\${node}`;
    },
  },
  {
    name: 'resolve of a drive-relative part ("D:a") with a network share as the working folder: ' +
        'node answers a path that is not absolute',
    applies(question, node, ours) {
      return question.style === 'windows' && question.operation === 'resolve' &&
          /^[\\/]{2}/.test(question.workingDir) && !path.win32.isAbsolute(node) &&
          path.win32.isAbsolute(ours);
    },
  },
];

function askAnswersProgram(program, questions) {
  const input = questions.map((q) => JSON.stringify(q)).join('\n') + '\n';
  const run = spawnSync(program, [], {input, maxBuffer: 1 << 28, encoding: 'utf8'});
  if (run.error) throw run.error;
  if (run.status !== 0) throw new Error(`${program} failed (${run.status}): ${run.stderr}`);
  const lines = run.stdout.split('\n').filter((line) => line.length > 0);
  if (lines.length !== questions.length)
    throw new Error(`${program} gave ${lines.length} answers to ${questions.length} questions`);
  return lines.map((line) => JSON.parse(line));
}

function describe(question) {
  const args = question.arguments.map((a) => JSON.stringify(a)).join(', ');
  const where =
      question.operation === 'resolve' ? ` in ${JSON.stringify(question.workingDir)}` : '';
  return `${question.style} ${question.operation}(${args})${where}`;
}

// The path module's answers that this comparison stands on; an older node (Debian 12's own is
// one) answered otherwise before them, and the comparison is then skipped (exit 77) rather than
// failed.
const REQUIRED_ANSWERS = [
  ['posix', 'basename', ['a.txt', 'a.txt'], ''],
  ['windows', 'join', ['.', 'C:foo'], '.\\C:foo'],
  ['windows', 'normalize', ['CON:x'], '.\\CON:x'],
  ['windows', 'normalize', ['\\\\.\\COM1'], '\\\\.\\COM1'],
];
const kSkipped = 77;

function main() {
  const options = parseOptions(process.argv.slice(2));
  const missing = REQUIRED_ANSWERS.filter(
      ([style, operation, args, answer]) =>
        nodeAnswer({style, operation, arguments: args}) !== answer);
  if (missing.length > 0) {
    const [style, operation, args, answer] = missing[0];
    console.log(`node ${process.version} answers ${style} ${operation}(` +
                `${args.map((a) => JSON.stringify(a)).join(', ')}) otherwise than ` +
                `${JSON.stringify(answer)}: its path module is older than the rules compared ` +
                'here; skipped');
    process.exitCode = kSkipped;
    return;
  }
  const random = makeRandom(options.seed);
  const questions = [...generateQuestions(random, 'posix', options.count),
                     ...generateQuestions(random, 'windows', options.count)];
  const answers = askAnswersProgram(options.program, questions);
  const excepted = EXCEPTIONS.map(() => 0);
  const faults = [];
  questions.forEach((question, i) => {
    const node = nodeAnswer(question);
    const ours = answers[i];
    if (node === ours) return;
    const rule = EXCEPTIONS.findIndex((exception) => exception.applies(question, node, ours));
    if (rule >= 0) ++excepted[rule];
    else faults.push(`${describe(question)}: node ${JSON.stringify(node)}, ours ` +
                     JSON.stringify(ours));
  });
  console.log(`${questions.length} questions (seed ${options.seed}), ` +
              `${faults.length} unexplained differences`);
  EXCEPTIONS.forEach((exception, i) => console.log(`  ${excepted[i]} where ${exception.name}`));
  faults.slice(0, options.show).forEach((fault) => console.log(fault));
  if (faults.length > options.show) console.log(`... and ${faults.length - options.show} more`);
  process.exitCode = faults.length === 0 ? 0 : 1;
}

main();
