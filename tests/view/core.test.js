// The page's model (mobstat/report/view/core.js) under Node's test runner:
// positions, link states and components against values worked out by
// hand, and a page that mobstat writes for a hand-made trace.
//   node --test tests/view/core.test.js      (MOBSTAT=path/to/mobstat for the last group)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const os = require('node:os');
const { execFileSync, spawnSync } = require('node:child_process');
const core = require('../../mobstat/report/view/core.js');

// A node: from (0, 0) at 0 towards (10, 0) at speed 1; stopped at 5 by a
// line of speed 0; at 8 towards (5, 4) at speed 1, reached at 12.
const walker = core.nodePath([0, 0, 0, 10, 10, 0, 5, null, 8, 12, 5, 4]);

test('positions between the events, at them and after them', () => {
  const cases = [
    [0, 0, 0], [2.5, 2.5, 0], [5, 5, 0], [7, 5, 0], [8, 5, 0], [10, 5, 2], [12, 5, 4], [100, 5, 4]
  ];
  for (const [t, x, y] of cases) assert.deepEqual(core.positionAt(walker, t), [x, y], 't = ' + t);
});

test('a leg starts where the last one has brought the node', () => {
  assert.equal(walker.count, 3);
  assert.deepEqual([walker.fromX[1], walker.fromY[1], walker.arrive[1], walker.toX[1]], [5, 0, 5, 5]);
  assert.deepEqual([walker.fromX[2], walker.fromY[2]], [5, 0]);
});

test('speed: the leg speed while moving, 0 at rest', () => {
  const cases = [[2.5, 1], [5, 0], [6, 0], [8, 1], [10, 1], [12, 0], [13, 0]];
  for (const [t, v] of cases) assert.equal(core.speedAt(walker, t), v, 't = ' + t);
});

test('first legs: a rest since ever, a leg under way at the begin', () => {
  const still = core.nodePath([3, 4, -Infinity, -Infinity, 3, 4]);
  assert.deepEqual(core.positionAt(still, 0), [3, 4]);
  assert.deepEqual(core.positionAt(still, 1e9), [3, 4]);
  // From (0, 0) at -10 to (20, 0) at 10: halfway at 0.
  const underWay = core.nodePath([0, 0, -10, 10, 20, 0]);
  assert.deepEqual(core.positionAt(underWay, 0), [10, 0]);
  assert.deepEqual(core.positionAt(underWay, 5), [15, 0]);
});

test('two lines of one node at one time: the later one holds', () => {
  // At 2 towards (0, 10) and, at the same instant, towards (2, 2).
  const p = core.nodePath([0, 0, -Infinity, -Infinity, 0, 0, 2, 12, 0, 10, 2, 4, 2, 2]);
  assert.equal(core.legAt(p, 2), 2);
  assert.deepEqual(core.positionAt(p, 3), [1, 1]);
  assert.deepEqual(core.positionAt(p, 1), [0, 0]);
});

// The bits of three link intervals written out by hand, with a step of
// 2^-1 s over [0, 10] (the end is 20 steps; ups take 5 bits; durations
// are codes of order 1):
//   (0, 1) up 0 down 2.5:  pair "1" "010", up "00000", duration 5 "0111"
//   (0, 1) up 4 to the end: pair "1" "1", up 8 "01000", duration 21 - 8 = 13 "001111"
//   (2, 5) up 1 down 3:    pair "011" "011", up 2 "00010", duration 4 "0110"
const handBits = '1' + '010' + '00000' + '0111' + '1' + '1' + '01000' + '001111' + '011' + '011' + '00010' + '0110';
function packBits(bits) {
  const bytes = Buffer.alloc(Math.ceil(bits.length / 8));
  for (let i = 0; i < bits.length; i++) if (bits[i] === '1') bytes[i >> 3] |= 0x80 >> (i & 7);
  return bytes.toString('base64');
}
const handLinks = { count: 3, step: -1, upBits: 5, durationK: 1, data: packBits(handBits) };

test('the link stream reads back to the intervals', () => {
  const L = core.decodeLinks(handLinks, 0, 10);
  assert.deepEqual(Array.from(L.a), [0, 0, 2]);
  assert.deepEqual(Array.from(L.b), [1, 1, 5]);
  assert.deepEqual(Array.from(L.up), [0, 4, 1]);
  assert.deepEqual(Array.from(L.down), [2.5, Infinity, 3]);
  assert.equal(L.step, 0.5);
});

test('a stream cut short is an error, not a wrong link', () => {
  const cut = Object.assign({}, handLinks, { data: packBits(handBits.slice(0, 20)) });
  assert.throws(() => core.decodeLinks(cut, 0, 10), /cut short/);
});

test('link state at the instants of its events, under both rules', () => {
  const L = core.decodeLinks(handLinks, 0, 10);
  // [time, strict set, inclusive set] by interval index.
  const cases = [
    [0, [0], [0]],           // present at the begin: there under either rule
    [1, [0], [0, 2]],        // (2, 5) comes up at 1
    [1.5, [0, 2], [0, 2]],
    [2.5, [2], [0, 2]],      // (0, 1) goes down at 2.5
    [3, [], [2]],            // (2, 5) goes down at 3
    [3.5, [], []],
    [4, [], [1]],            // (0, 1) again from 4 to the end
    [10, [1], [1]]
  ];
  for (const [t, strict, inclusive] of cases) {
    assert.deepEqual(core.linksAt(L, t, 0, false), strict, 'strict at ' + t);
    assert.deepEqual(core.linksAt(L, t, 0, true), inclusive, 'inclusive at ' + t);
    for (const incl of [false, true]) {
      const st = new core.LinkState(L, 0, incl);
      assert.deepEqual(st.seek(t).list(), incl ? inclusive : strict, 'state at ' + t);
    }
  }
});

test('the kept link state equals a fresh look after any walk in time', () => {
  // Intervals of a small network, times on a coarse grid so that many
  // instants hit an event exactly.
  let seed = 7;
  const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const n = 300;
  const L = { count: n, a: new Int32Array(n), b: new Int32Array(n), up: new Float64Array(n), down: new Float64Array(n) };
  for (let i = 0; i < n; i++) {
    L.a[i] = Math.floor(rnd() * 20);
    L.b[i] = L.a[i] + 1 + Math.floor(rnd() * 5);
    L.up[i] = rnd() < 0.2 ? 0 : Math.floor(rnd() * 40) / 4;
    L.down[i] = rnd() < 0.1 ? Infinity : L.up[i] + Math.floor(rnd() * 12) / 4;
  }
  for (const inclusive of [false, true]) {
    const st = new core.LinkState(L, 0, inclusive);
    for (let k = 0; k < 400; k++) {
      const t = rnd() < 0.5 ? Math.floor(rnd() * 48) / 4 : rnd() * 12;
      assert.deepEqual(st.seek(t).list(), core.linksAt(L, t, 0, inclusive), 't = ' + t);
    }
  }
});

test('components ranked by size, degrees counted', () => {
  // 7 nodes: 0-1-2 a chain, 3-4 a pair, 5 and 6 alone.
  const L = { a: Int32Array.from([0, 1, 3]), b: Int32Array.from([1, 2, 4]) };
  const c = core.components(7, L, Int32Array.from([0, 1, 2]), 3);
  assert.deepEqual(Array.from(c.rank), [0, 0, 0, 1, 1, 2, 3]);
  assert.deepEqual(Array.from(c.sizes), [3, 2, 1, 1]);
  assert.deepEqual(Array.from(c.degree), [1, 2, 1, 1, 1, 0, 0]);
  // Equal sizes: the component of the smaller node first.
  const d = core.components(4, { a: Int32Array.from([2, 0]), b: Int32Array.from([3, 1]) }, Int32Array.from([0, 1]), 2);
  assert.deepEqual(Array.from(d.rank), [0, 0, 1, 1]);
});

test('stepping from event to event', () => {
  const m = new core.Model({
    nodes: 1, begin: 0, end: 20, inclusive: false,
    legs: [[0, 0, 0, 10, 10, 0, 5, null, 8, 12, 5, 4]], links: null
  });
  assert.deepEqual(Array.from(m.eventTimes()), [0, 5, 8, 10, 12]);
  assert.equal(m.nextEvent(0), 5);
  assert.equal(m.nextEvent(6), 8);
  assert.equal(m.nextEvent(12), 20);
  assert.equal(m.previousEvent(8), 5);
  assert.equal(m.previousEvent(8.5), 8);
  assert.equal(m.previousEvent(0), 0);
});

// A page that mobstat writes: node 0 stands at (0, 0); node 1 starts at
// (30, 0) and from time 5 runs at speed 2 towards (0, 0), reached at 20.
// At range 10 the link comes up when node 1 is 10 away: at 15.
const mobstat = process.env.MOBSTAT;
const approach = [
  '$node_(0) set X_ 0.0', '$node_(0) set Y_ 0.0', '$node_(1) set X_ 30.0', '$node_(1) set Y_ 0.0',
  '$ns_ at 5.0 "$node_(1) setdest 0.0 0.0 2.0"', ''
].join('\n');

// Runs fn(dir) in a scratch folder that is removed afterwards.
function inScratch(fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mobstat-view-'));
  try {
    return fn(dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The page of `trace` (text) with `args`, and its data block.
function writePage(dir, trace, args) {
  const file = path.join(dir, 'trace.tcl');
  fs.writeFileSync(file, trace);
  const page = path.join(dir, 'page.html');
  execFileSync(mobstat, ['--view', page].concat(args, [file]), { stdio: 'ignore' });
  const html = fs.readFileSync(page, 'utf8');
  const data = JSON.parse(html.match(/<script id="mobstat-data" type="application\/json">(.*?)<\/script>/s)[1]);
  return { html, data };
}

test('a page that mobstat writes holds the trace and its links', { skip: !mobstat && 'MOBSTAT not set' }, () => {
  inScratch((dir) => {
    const { html, data } = writePage(dir, approach, ['-r', '10', '--end', '30']);
    assert.doesNotMatch(html, /\s(src|href)=/, 'nothing fetched');
    const m = new core.Model(data);
    assert.equal(m.n, 2);
    assert.deepEqual([m.begin, m.end], [0, 30]);
    const cases = [[0, 30, 0], [5, 30, 0], [10, 20, 0], [15, 10, 0], [20, 0, 0], [30, 0, 0]];
    for (const [t, x, y] of cases) assert.deepEqual(core.positionAt(m.paths[1], t), [x, y], 't = ' + t);
    assert.deepEqual(core.positionAt(m.paths[0], 12), [0, 0]);
    assert.equal(m.L.count, 1);
    assert.deepEqual([m.L.a[0], m.L.b[0], m.L.up[0], m.L.down[0]], [0, 1, 15, Infinity]);
    assert.deepEqual(m.state.seek(14.9).list(), []);
    assert.deepEqual(m.state.seek(15).list(), []);
    assert.deepEqual(m.state.seek(15.1).list(), [0]);
    // Mean speed: node 1 moves at 2 over [5, 20], node 0 stands: 2 * 15 / (2 * 30).
    const k = data.series.time.indexOf(15);
    assert.ok(k > 0);
    assert.equal(data.series.meanSpeed[k], 1);
    assert.equal(data.series.components[k], 2);
    assert.equal(data.series.meanDegree[data.series.time.indexOf(16.5)], 1);
  });
});

// The same trace from --begin 10: node 1 is under way then, on the leg
// it began at 5, and the link comes up at 15; from --begin 16 the link
// is there at the begin.
test('a later begin: the leg under way then, the window\'s own links', { skip: !mobstat && 'MOBSTAT not set' }, () => {
  inScratch((dir) => {
    let data = writePage(dir, approach, ['-r', '10', '--begin', '10', '--end', '30']).data;
    assert.deepEqual(data.legs[1], [30, 0, 5, 20, 0, 0]);
    const m = new core.Model(data);
    assert.deepEqual([m.begin, m.end], [10, 30]);
    assert.deepEqual(core.positionAt(m.paths[1], 10), [20, 0]);
    assert.deepEqual(core.positionAt(m.paths[1], 12.5), [15, 0]);
    assert.deepEqual([m.L.count, m.L.up[0], m.L.down[0]], [1, 15, Infinity]);
    const late = new core.Model(writePage(dir, approach, ['-r', '10', '--begin', '16', '--end', '30']).data);
    assert.deepEqual([late.L.count, late.L.up[0]], [1, 16]);
    assert.deepEqual(late.state.seek(16).list(), [0]);
    // Without links: the movement alone.
    data = writePage(dir, approach, ['--no-links', '--end', '30']).data;
    assert.equal(data.links, null);
    assert.equal(data.range, null);
    const still = new core.Model(data);
    assert.equal(still.L.count, 0);
    assert.deepEqual(core.positionAt(still.paths[1], 20), [0, 0]);
    assert.deepEqual(Object.keys(data.series), ['time', 'meanSpeed']);
  });
});

test('bad input: the report\'s error, status 1, no page', { skip: !mobstat && 'MOBSTAT not set' }, () => {
  inScratch((dir) => {
    const trace = path.join(dir, 'bad.tcl');
    fs.writeFileSync(trace, '$node_(0) set X_ 1.0\n$ns_ at 1.0 "$node_(0) setdest 2.0 x 1.0"\n');
    const page = path.join(dir, 'page.html');
    fs.writeFileSync(page, 'kept');
    const r = spawnSync(mobstat, ['--view', page, '--end', '10', trace], { encoding: 'utf8' });
    assert.equal(r.status, 1);
    assert.match(r.stderr, /^mobstat: .*bad\.tcl:2: /);
    assert.equal(fs.readFileSync(page, 'utf8'), 'kept');
    assert.deepEqual(fs.readdirSync(dir).sort(), ['bad.tcl', 'page.html']);
  });
});
