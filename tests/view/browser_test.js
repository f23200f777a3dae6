// mobstat --view in headless Chromium: pages written from real roamer and
// zigwalk traces, opened and driven through the page's controls and its
// test hook (window.mobstatView), every figure compared with figures
// found apart from the page: positions worked out from the trace's lines
// here, links from mobstat's own --links intervals.
//   node browser_test.js --mobstat M --roamer R --zigwalk Z --out DIR
// Needs playwright-core (npm ci in this folder) and Chromium
// (CHROMIUM, default /usr/bin/chromium).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');

const opt = {};
for (let i = 2; i < process.argv.length; i += 2) opt[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const k of ['mobstat', 'roamer', 'zigwalk', 'out'])
  if (!opt[k]) throw new Error('missing --' + k);
fs.mkdirSync(opt.out, { recursive: true });

const failures = [];
// No step may hang the test: after 5 minutes it fails, naming the step.
let step = 'starting';
function phase(what) {
  step = what;
}
setTimeout(() => {
  console.log('FAIL: timed out at: ' + step);
  process.exit(1);
}, 300000).unref();
function check(ok, what) {
  if (!ok) {
    failures.push(what);
    console.log('FAIL: ' + what);
  }
}

// The page's documented colours: components by size, largest first.
const PALETTE = ['#0072b2', '#e69f00', '#009e73', '#cc79a7', '#56b4e9', '#d55e00', '#f0e442'];
const OTHER = '#8c8c8c';
const ISOLATED = '#ffffff';

function generate(program, args, file) {
  fs.writeFileSync(file, execFileSync(program, args, { maxBuffer: 1 << 30 }));
}

// --- Figures apart from the page -------------------------------------------
// The trace's nodes as ns-2 moves them: a setdest line at T sends the
// node from where it stands at T straight to (X, Y) at speed S.
function readTrace(file) {
  const start = new Map();
  const events = [];
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    let m = line.match(/^\$node_\((\d+)\) set ([XY])_ (\S+)/);
    if (m) {
      const n = Number(m[1]);
      if (!start.has(n)) start.set(n, [0, 0]);
      start.get(n)[m[2] === 'X' ? 0 : 1] = Number(m[3]);
      continue;
    }
    m = line.match(/^\$ns_ at (\S+) "\$node_\((\d+)\) setdest (\S+) (\S+) (\S+)"/);
    if (m) events.push({ t: Number(m[1]), node: Number(m[2]), x: Number(m[3]), y: Number(m[4]), s: Number(m[5]) });
  }
  events.forEach((e, i) => { e.i = i; });
  events.sort((a, b) => a.t - b.t || a.i - b.i);
  return { start, events };
}

function positionsAt(trace, nodes, t) {
  const st = [];
  for (let i = 0; i < nodes; i++) {
    const p = trace.start.get(i) || [0, 0];
    st.push({ x: p[0], y: p[1], t0: 0, tx: p[0], ty: p[1], s: 0 });
  }
  const where = (n, time) => {
    if (n.s === 0) return [n.x, n.y];
    const d = Math.hypot(n.tx - n.x, n.ty - n.y);
    const gone = n.s * (time - n.t0);
    if (gone >= d) return [n.tx, n.ty];
    return [n.x + (n.tx - n.x) * gone / d, n.y + (n.ty - n.y) * gone / d];
  };
  for (const e of trace.events) {
    if (e.t > t) break;
    const n = st[e.node];
    const [x, y] = where(n, e.t);
    Object.assign(n, { x, y, t0: e.t, tx: e.x, ty: e.y, s: e.s });
  }
  return st.map((n) => where(n, t));
}

// mobstat's --links file: "i j up down" (down the end for a link alive then).
function readLinks(file) {
  return fs.readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => l.split(' ').map(Number));
}

function linksAt(intervals, t, begin) {
  return intervals.filter(([, , up, down]) => (up < t || up === begin) && t < down).map(([a, b]) => a + ' ' + b).sort();
}

// Instants spread over the window, each moved until no link comes up or
// goes down within `margin` of it.
function clearInstants(intervals, begin, end, count, margin) {
  const times = intervals.flatMap(([, , up, down]) => [up, down]).sort((a, b) => a - b);
  const near = (t) => {
    let lo = 0, hi = times.length;
    while (lo < hi) { const mid = (lo + hi) >> 1; if (times[mid] < t - margin) lo = mid + 1; else hi = mid; }
    return lo < times.length && times[lo] <= t + margin;
  };
  const out = [];
  for (let k = 0; k < count; k++) {
    let t = begin + (end - begin) * (k + 0.5) / count;
    for (let tries = 0; near(t) && tries < 100000; tries++) t += margin * 1.37;
    if (!near(t)) out.push(t);
  }
  return out;
}

// Components of the reference links, ranked as the page ranks them.
function expectedColours(nodes, pairs) {
  const parent = Array.from({ length: nodes }, (_, i) => i);
  const find = (x) => (parent[x] === x ? x : (parent[x] = find(parent[x])));
  for (const p of pairs) {
    const [a, b] = p.split(' ').map(Number);
    const ra = find(a), rb = find(b);
    if (ra !== rb) parent[Math.max(ra, rb)] = Math.min(ra, rb);
  }
  const members = new Map();
  for (let i = 0; i < nodes; i++) {
    const r = find(i);
    if (!members.has(r)) members.set(r, []);
    members.get(r).push(i);
  }
  const comps = [...members.values()].sort((x, y) => y.length - x.length || x[0] - y[0]);
  const colour = new Array(nodes);
  comps.forEach((c, rank) => {
    for (const i of c) colour[i] = c.length === 1 ? ISOLATED : rank < PALETTE.length ? PALETTE[rank] : OTHER;
  });
  return colour;
}

// --- The browser ---------------------------------------------------------------
async function openPage(browser, file) {
  phase('opening ' + file);
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  page.setDefaultTimeout(60000);
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(e.message));
  const t0 = Date.now();
  await page.goto('file://' + path.resolve(file));
  await page.waitForFunction(() => window.mobstatView && (window.mobstatView.ready || window.mobstatView.error),
                             null, { timeout: 120000 });
  const error = await page.evaluate(() => window.mobstatView.error);
  check(!error, file + ': the page read its data (' + error + ')');
  return { page, errors, loadMs: Date.now() - t0 };
}

async function pixel(page, x, y) {
  return page.evaluate(([x, y]) => {
    const c = document.getElementById('arena');
    const r = c.getBoundingClientRect();
    const d = window.devicePixelRatio || 1;
    const p = c.getContext('2d').getImageData(Math.floor((x - r.left) * d), Math.floor((y - r.top) * d), 1, 1).data;
    return '#' + [p[0], p[1], p[2]].map((v) => v.toString(16).padStart(2, '0')).join('');
  }, [x, y]);
}

// A page from a trace, checked against the trace and mobstat's links.
async function checkTrace(browser, name, program, args, range, screenshot) {
  const trace = path.join(opt.out, name + '.tcl');
  const html = path.join(opt.out, name + '.html');
  const linksFile = path.join(opt.out, name + '.links');
  generate(program, args, trace);
  execFileSync(opt.mobstat, ['--view', html, '-r', String(range), '--links', linksFile, trace], { stdio: 'ignore' });
  const intervals = readLinks(linksFile);
  const tr = readTrace(trace);
  const { page, errors } = await openPage(browser, html);
  const h = await page.evaluate(() => ({ begin: mobstatView.begin, end: mobstatView.end, nodes: mobstatView.nodes,
                                         step: mobstatView.linkStep, radius: mobstatView.radius }));
  console.log(`${name}: ${h.nodes} nodes, ${intervals.length} link intervals, link times to ${h.step} s`);

  phase(name + ': positions and links');
  // Positions and links at a dozen instants.
  const instants = clearInstants(intervals, h.begin, h.end, 12, 2 * h.step + 1e-9);
  check(instants.length === 12, name + ': a dozen instants clear of link events');
  let worst = 0;
  for (const t of instants) {
    const got = await page.evaluate((t) => mobstatView.positions(t), t);
    const want = positionsAt(tr, h.nodes, t);
    for (let i = 0; i < h.nodes; i++)
      worst = Math.max(worst, Math.abs(got[i][0] - want[i][0]), Math.abs(got[i][1] - want[i][1]));
    const links = (await page.evaluate((t) => mobstatView.links(t), t)).map(([a, b]) => a + ' ' + b).sort();
    const ref = linksAt(intervals, t, h.begin);
    check(JSON.stringify(links) === JSON.stringify(ref),
          `${name}: links at ${t}: page ${links.length}, mobstat ${ref.length}`);
  }
  check(worst < 1e-6, `${name}: positions within 1e-6 of the trace's (worst ${worst})`);

  phase(name + ': colours');
  // The colours drawn: nodes clear of every other node, their pixel.
  const t = instants[5];
  await page.evaluate((t) => mobstatView.setTime(t), t);
  const ref = linksAt(intervals, t, h.begin);
  const colours = expectedColours(h.nodes, ref);
  const screen = await page.evaluate(() => Array.from({ length: mobstatView.nodes }, (_, i) => mobstatView.screenOf(i)));
  const clear = [];
  for (let i = 0; i < h.nodes; i++) {
    let ok = true;
    for (let j = 0; j < h.nodes && ok; j++)
      if (j !== i && Math.hypot(screen[i].x - screen[j].x, screen[i].y - screen[j].y) < 3 * h.radius + 2) ok = false;
    if (ok) clear.push(i);
  }
  check(clear.length >= 3, name + ': nodes clear of the others to look at');
  for (const i of clear.slice(0, 10)) {
    const px = await pixel(page, screen[i].x, screen[i].y);
    check(px === colours[i], `${name}: node ${i} drawn ${px}, its component's colour ${colours[i]}`);
  }

  phase(name + ': a click on a node');
  // A click on a node: its panel.
  const chosen = clear[0];
  await page.mouse.click(screen[chosen].x, screen[chosen].y);
  await page.waitForFunction((i) => mobstatView.selected() === i, chosen);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const panel = await page.evaluate(() => {
    const out = { title: document.querySelector('#panel h2').textContent };
    document.querySelectorAll('#panel td[data-field]').forEach((td) => { out[td.dataset.field] = td.textContent; });
    return out;
  });
  const neighbours = ref.map((p) => p.split(' ').map(Number)).filter(([a, b]) => a === chosen || b === chosen)
    .map(([a, b]) => (a === chosen ? b : a)).sort((x, y) => x - y);
  check(panel.title === 'Node ' + chosen, `${name}: panel of node ${chosen}: "${panel.title}"`);
  check(panel.degree === String(neighbours.length), `${name}: degree ${panel.degree}, mobstat ${neighbours.length}`);
  check(panel.neighbours === (neighbours.length ? neighbours.join(', ') : 'none'),
        `${name}: neighbours "${panel.neighbours}", mobstat "${neighbours.join(', ')}"`);
  const [px, py] = panel.position.replace(/[()]/g, '').split(', ').map(Number);
  const want = positionsAt(tr, h.nodes, t)[chosen];
  check(Math.abs(px - want[0]) <= 0.0006 && Math.abs(py - want[1]) <= 0.0006,
        `${name}: position ${panel.position}, trace (${want[0]}, ${want[1]})`);
  if (screenshot) await page.screenshot({ path: screenshot });

  phase(name + ': play, pause, next');
  // Play, pause, the space bar, stepping to the next event.
  const t0 = await page.evaluate(() => mobstatView.time());
  await page.click('#play');
  await page.waitForTimeout(700);
  const t1 = await page.evaluate(() => mobstatView.time());
  check(t1 > t0, `${name}: play moves the time on (${t0} to ${t1})`);
  await page.click('#panel button');
  check((await page.evaluate(() => mobstatView.selected())) === -1, name + ': Deselect works while playing');
  await page.keyboard.press('Space');
  const t2 = await page.evaluate(() => mobstatView.time());
  await page.waitForTimeout(300);
  check(!(await page.evaluate(() => mobstatView.playing())) && (await page.evaluate(() => mobstatView.time())) === t2,
        name + ': the space bar pauses');
  await page.click('#next');
  const t3 = await page.evaluate(() => mobstatView.time());
  check(t3 > t2, `${name}: the next event is later (${t2} to ${t3})`);
  check(errors.length === 0, name + ': no console error: ' + errors.join(' | '));
  // The layout fits the laptop screen: nothing scrolls.
  const fits = await page.evaluate(() => document.documentElement.scrollHeight <= innerHeight &&
                                         document.documentElement.scrollWidth <= innerWidth);
  check(fits, name + ': the page fits 1366 x 768');
  await page.close();
}

// Frames drawn a second while playing.
async function frameRate(browser, name, program, args, extra) {
  const trace = path.join(opt.out, name + '.tcl');
  const html = path.join(opt.out, name + '.html');
  generate(program, args, trace);
  execFileSync(opt.mobstat, ['--view', html].concat(extra || [], [trace]), { stdio: 'ignore' });
  const bytes = fs.statSync(html).size;
  const { page, errors, loadMs } = await openPage(browser, html);
  await page.evaluate(() => mobstatView.setTime(mobstatView.begin + (mobstatView.end - mobstatView.begin) / 3));
  await page.selectOption('#speed', '10');
  const links = await page.evaluate(() => mobstatView.links(mobstatView.time()).length);
  phase(name + ': frame rate');
  await page.click('#play');
  await page.waitForTimeout(500);
  const a = await page.evaluate(() => [mobstatView.frames(), performance.now(), mobstatView.time()]);
  await page.waitForTimeout(3000);
  const b = await page.evaluate(() => [mobstatView.frames(), performance.now(), mobstatView.time()]);
  const fps = (b[0] - a[0]) / ((b[1] - a[1]) / 1000);
  check(b[2] > a[2], name + ': plays');
  check(errors.length === 0, name + ': no console error: ' + errors.join(' | '));
  await page.close();
  return { bytes, fps, links, loadMs };
}

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu']
  });
  try {
    await checkTrace(browser, 'roamer', opt.roamer, ['60', '1000', '800', '300', '10', '5', '10', '5', 'N'], 150,
                     opt.screenshot || path.join(opt.out, 'view-screenshot.png'));
    await checkTrace(browser, 'zigwalk', opt.zigwalk, ['50', '800', '800', '300', '8', '4', '5', '3', 'N'], 150);
    const big = await frameRate(browser, 'roamer1000', opt.roamer,
                                ['1000', '2000', '2000', '900', '10', '5', '30', '10', 'N']);
    console.log(`1000 nodes, 900 s, range 250: page ${big.bytes} bytes, loaded in ${big.loadMs} ms, ` +
                `${big.fps.toFixed(1)} frames a second with ${big.links} links`);
    check(big.bytes < 5e6, `the 1000-node page is under 5 MB (${big.bytes} bytes)`);
    const huge = await frameRate(browser, 'roamer10000', opt.roamer,
                                 ['10000', '6000', '6000', '120', '10', '5', '30', '10', 'N'], ['-r', '100']);
    console.log(`10000 nodes, 120 s, range 100: page ${huge.bytes} bytes, loaded in ${huge.loadMs} ms, ` +
                `${huge.fps.toFixed(1)} frames a second with ${huge.links} links`);
  } finally {
    await browser.close();
  }
  if (failures.length) {
    console.log(failures.length + ' check(s) failed');
    process.exit(1);
  }
  console.log('all checks passed');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
