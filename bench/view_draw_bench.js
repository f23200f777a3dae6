// The page of mobstat --view: the time to draw a frame with its links
// drawn into the pixels and stroked by the canvas, side by side in one
// run, on the page of a 1,000-node scenario at range 250 (about 29,000
// links on screen, where the page draws into the pixels) and of a
// 200-node one (about 1,300, where it strokes them).
//   node bench/view_draw_bench.js --mobstat M --roamer R --out DIR [--quick]
// Needs what the browser test needs (tests/view: npm ci; Chromium at
// CHROMIUM, default /usr/bin/chromium). --quick draws a few frames of a
// small scenario and judges nothing.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require(path.join(__dirname, '..', 'tests', 'view', 'node_modules', 'playwright-core'));

const opt = { quick: process.argv.includes('--quick') };
for (let i = 2; i < process.argv.length; i++)
  if (process.argv[i] !== '--quick') opt[process.argv[i].replace(/^--/, '')] = process.argv[++i];
fs.mkdirSync(opt.out, { recursive: true });
const scenarios = opt.quick ? [['100', '1000', '1000', '60', '10', '5', '5', '2', 'N']]
                            : [['1000', '2000', '2000', '900', '10', '5', '30', '10', 'N'],
                               ['200', '2000', '2000', '900', '10', '5', '30', '10', 'N']];

async function measure(browser, args, k) {
  const trace = path.join(opt.out, 'bench' + k + '.tcl');
  const page = path.join(opt.out, 'bench' + k + '.html');
  fs.writeFileSync(trace, execFileSync(opt.roamer, args, { maxBuffer: 1 << 30 }));
  execFileSync(opt.mobstat, ['--view', page, trace], { stdio: 'ignore' });
  const p = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  await p.goto('file://' + path.resolve(page));
  await p.waitForFunction(() => window.mobstatView && window.mobstatView.ready);
  const rounds = opt.quick ? 1 : 5, frames = opt.quick ? 3 : 20;
  // Each frame drawn and its pixels read back, so that the time counts
  // the rasterising too; the two ways alternate round by round.
  const ms = await p.evaluate(([rounds, frames]) => {
    const h = window.mobstatView;
    const c = document.getElementById('arena').getContext('2d');
    const out = { raster: 0, stroke: 0, links: h.links(h.begin + (h.end - h.begin) / 3).length };
    for (let r = 0; r < rounds; r++)
      for (const how of ['raster', 'stroke']) {
        h.setLinkDrawing(how);
        const t0 = performance.now();
        for (let f = 0; f < frames; f++) {
          h.setTime(h.begin + (h.end - h.begin) / 3 + f * 0.1);
          c.getImageData(0, 0, 1, 1);
        }
        out[how] += (performance.now() - t0) / (rounds * frames);
      }
    h.setLinkDrawing('auto');
    return out;
  }, [rounds, frames]);
  console.log(`${args.slice(0, 4).join(' ')}: ${ms.links} links; a frame with the links drawn into the pixels ` +
              `${ms.raster.toFixed(1)} ms, stroked ${ms.stroke.toFixed(1)} ms (stroked / pixels ${(ms.stroke / ms.raster).toFixed(2)})`);
  await p.close();
}

(async () => {
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
                                          args: ['--no-sandbox', '--disable-gpu'] });
  for (let k = 0; k < scenarios.length; k++) await measure(browser, scenarios[k], k);
  await browser.close();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
