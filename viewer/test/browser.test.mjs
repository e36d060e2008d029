// The viewer page in headless Chromium, driven through the DevTools protocol (puppeteer-core with
// the system's browser; nothing downloads one). It runs the pocket example through `zelmo run
// --html`, with two statements added at the end (a property put whose text holds markup and a call
// that fails), opens the page from a file URL with every network request refused, and checks what a
// person would check against the run's report: the part is drawn where the camera puts it, the
// slider's first and last steps show the removed volume, a click in the call list moves the
// slider, and the script's text stays text.
//
// A turned part (--turned, examples/turning.zelmo) opens cut by its half-section: the cut shows in
// the section colour where the plane passes through material, and not where it passes a groove.
// A G-code program (--program examples/pocket.ngc, its table beside it) shows the machine's time
// beside the steps, as the report has it, and a click on it seeks to the step at that time; one
// without a feed, which runs on no stock, opens on a drawing without solids and its warning.
//
//   node viewer/test/browser.test.mjs --zelmo BUILD/bin/zelmo --script examples/pocket.zelmo
//                                     [--turned examples/turning.zelmo] [--program examples/pocket.ngc]
//                                     [--shots DIR]   (also keeps the screenshots there)
//
// Exits 77 (skipped) only when no Chromium is installed: scripts/install-deps installs one.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, delimiter, join } from 'node:path';
import { test, after } from 'node:test';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { decodePng } from './png.mjs';

const SKIPPED = 77;

function option(name) {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
}

// The browser: ZELMO_CHROMIUM when set, else the first of the usual names on PATH.
function findChromium() {
  const candidates = process.env.ZELMO_CHROMIUM ? [process.env.ZELMO_CHROMIUM] : [];
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) candidates.push(join(dir, name));
  }
  for (const file of candidates) {
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {
      // not this one
    }
  }
  return null;
}

const zelmo = option('--zelmo');
const script = option('--script');
const shots = option('--shots');
const turnedScript = option('--turned');
const program = option('--program');
if (!zelmo || !script) {
  console.error('usage: browser.test.mjs --zelmo ZELMO --script SCRIPT [--shots DIR]');
  process.exit(2);
}
const chromium = findChromium();
if (!chromium) {
  console.log('SKIP: no Chromium found (scripts/install-deps installs Debian\'s chromium)');
  process.exit(SKIPPED);
}

// A put whose text would end the data block and inject markup if it were pasted in unescaped, and
// a call that fails (a centre point without its y and z): "Subscript out of range".
const MARKUP = 'Name = "</script><script>window.injected = 1</script><b id=\\"bold\\">bold</b> & <!-- <script>"';
const FAILING = 'MakeToolMill [1.0], 6.0, 20.0, 0.0';
// (66 × 26 − (4 − π) × 9) × 5: the pocket the example cuts, worked out in its header.
const POCKET_VOLUME = (66 * 26 - (4 - Math.PI) * 9) * 5;

const work = mkdtempSync(join(tmpdir(), 'zelmo-viewer-test-'));
const source = `${readFileSync(script, 'utf8').replace(/\n*$/, '\n')}${MARKUP}\n${FAILING}\n`;
const scriptPath = join(work, basename(script));
writeFileSync(scriptPath, source);
const pagePath = join(work, 'pocket.html');
const reportPath = join(work, 'pocket.json');
const run = spawnSync(zelmo, ['run', scriptPath, '--html', pagePath, '--report', reportPath, '--keep-going', '--quiet'],
  { encoding: 'utf8' });
// 1: the failing call at the end.
assert.equal(run.status, 1, `zelmo run: ${run.stderr}`);
const report = JSON.parse(readFileSync(reportPath, 'utf8'));

// What the page must show, from the report and the script.
const sourceLines = source.split('\n');
const stock = sourceLines.find((line) => line.startsWith('@stock box')).slice(10).split(',').map(Number);
const lastMove = sourceLines.filter((line) => line.startsWith('MoveTool')).pop().slice(8).split(',').map(Number);
const facts = {
  steps: report.calls.length,
  step_lines: report.calls.map((call) => call.line),
  failed_steps: report.calls.flatMap((call, i) => (call.ok ? [] : [i])),
  stock_volume: (stock[3] - stock[0]) * (stock[4] - stock[1]) * (stock[5] - stock[2]),
  part_volume: report.summary.part_volume,
  last_tool_at: lastMove,
};
const pageUrl = pathToFileURL(pagePath).href;
const turnedPath = join(work, 'turned.html');
const programPath = join(work, 'program.html');
const pageUrls = new Set([pageUrl, pathToFileURL(turnedPath).href, pathToFileURL(programPath).href]);

const args = [
  '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu-sandbox',
  '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-quic', '--disable-default-apps', '--disable-extensions',
];
// Chromium refuses to start as root with its sandbox on; a user's run keeps the sandbox.
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args,
  userDataDir: join(work, 'profile'),
});
after(async () => {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
});

const page = await browser.newPage();
await page.setViewport({ width: 1280, height: 800 });
const refused = [];
const problems = [];
await page.setOfflineMode(true);
await page.setRequestInterception(true);
page.on('request', (request) => {
  const url = request.url();
  if (pageUrls.has(url) || url.startsWith('data:')) request.continue();
  else {
    refused.push(url);
    request.abort();
  }
});
page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
page.on('console', (message) => {
  if (message.type() === 'error' || message.type() === 'warn') problems.push(`console ${message.type()}: ${message.text()}`);
});
await page.goto(pageUrl, { waitUntil: 'load' });
await page.waitForFunction(() => window.zelmoViewer?.ready === true, { timeout: 20000 });

const text = (selector) => page.$eval(selector, (node) => node.textContent);
const shownRemoved = async () => Number.parseFloat(await text('#step-removed'));
const sliderValue = () => page.$eval('#slider', (node) => Number(node.value));

// Two screenshots of the view, with and without the WebGL canvas: what differs is what WebGL drew.
async function viewShots(name) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const box = await page.$eval('#view', (node) => {
    const r = node.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
  const drawn = await page.screenshot({ clip: box });
  await page.$eval('#view canvas', (canvas) => { canvas.style.visibility = 'hidden'; });
  const bare = await page.screenshot({ clip: box });
  await page.$eval('#view canvas', (canvas) => { canvas.style.visibility = ''; });
  if (shots) {
    mkdirSync(shots, { recursive: true });
    writeFileSync(join(shots, `${name}.png`), drawn);
    writeFileSync(join(shots, `${name}-page.png`), await page.screenshot());
  }
  return { box, drawn: decodePng(drawn), bare: decodePng(bare) };
}

const difference = (a, b) => Math.max(...a.map((v, i) => Math.abs(v - b[i])));

test('the viewer of the pocket example', async (t) => {
  await t.test('opens on the last step, offline, without errors', async () => {
    assert.equal(await sliderValue(), facts.steps - 1);
    assert.deepEqual(refused, [], 'the page asked for nothing but itself');
    assert.deepEqual(problems, []);
  });

  await t.test('WebGL drew the part and the tool where the camera puts them', async () => {
    const { box, drawn, bare } = await viewShots('last-step');
    const project = (point) => page.evaluate((p) => window.zelmoViewer.project(p), point);
    const local = async (point) => {
      const p = await project(point);
      return { x: p.x - box.x, y: p.y - box.y };
    };

    // The stock's corners and the tool's top bound everything drawn (edges a few pixels wide).
    const [tx, ty, tz] = facts.last_tool_at;
    const corners = [];
    for (const x of [0, 100]) for (const y of [0, 60]) for (const z of [-20, 0]) corners.push([x, y, z]);
    corners.push([tx - 3, ty - 3, tz + 20], [tx + 3, ty + 3, tz + 20]);
    const projected = await Promise.all(corners.map(local));
    const left = Math.min(...projected.map((p) => p.x)) - 4, right = Math.max(...projected.map((p) => p.x)) + 4;
    const top = Math.min(...projected.map((p) => p.y)) - 4, bottom = Math.max(...projected.map((p) => p.y)) + 4;

    let changed = 0, strays = 0;
    for (let y = 0; y < drawn.height; y += 2) {
      for (let x = 0; x < drawn.width; x += 2) {
        if (difference(drawn.at(x, y), bare.at(x, y)) <= 24) continue;
        changed++;
        // The triad in the lower left corner is drawn by WebGL too.
        const inTriad = x < 100 && y > drawn.height - 100;
        if (!inTriad && (x < left || x > right || y < top || y > bottom)) strays++;
      }
    }
    const sampled = (drawn.width / 2) * (drawn.height / 2);
    assert.ok(changed / sampled > 0.1, `WebGL drew ${(100 * changed / sampled).toFixed(1)} % of the view`);
    assert.equal(strays, 0, 'nothing is drawn outside the projected box of the part and the tool');

    // The top face beside the pocket: the part's dark grey, shaded; the tool above it: red.
    const face = await local([50, 52, 0]);
    const grey = drawn.at(face.x, face.y);
    assert.ok(difference(grey, bare.at(face.x, face.y)) > 24, `part pixel ${grey} differs from the background`);
    assert.ok(Math.max(...grey) - Math.min(...grey) < 16, `part pixel ${grey} is grey`);
    const shank = await local([tx, ty, tz + 15]);
    const red = drawn.at(shank.x, shank.y);
    assert.ok(red[0] > 100 && red[0] > 2 * red[1] && red[0] > 2 * red[2], `tool pixel ${red} is red`);
  });

  await t.test('the slider\'s first and last steps show the removed volume of the report', async () => {
    await page.focus('#slider');
    await page.keyboard.press('Home');
    assert.equal(await sliderValue(), 0);
    assert.equal(await text('#step-count'), `1 / ${facts.steps}`);
    assert.equal(await text('#step-removed'), '0.00 mm³', 'nothing is cut before the first call');

    await page.keyboard.press('End');
    assert.equal(await sliderValue(), facts.steps - 1);
    const last = await shownRemoved();
    const reported = facts.stock_volume - facts.part_volume;
    assert.ok(Math.abs(last - reported) < 0.006, `shows ${last}, the report's stock less part ${reported}`);
    assert.ok(Math.abs(last - POCKET_VOLUME) < 0.05, `the pocket's ${POCKET_VOLUME.toFixed(2)} mm³`);
  });

  await t.test('clicking a call moves the slider to it', async () => {
    for (const step of [20, 3]) {
      await page.click(`#calls li[data-step="${step}"]`);
      assert.equal(await sliderValue(), step);
      assert.equal(await text('#step-line'), `pocket.zelmo:${facts.step_lines[step]}`);
      assert.equal(await page.$eval('#calls li.current', (node) => Number(node.dataset.step)), step);
    }
    const { drawn, bare } = await viewShots('step-4');
    let changed = 0;
    for (let y = 0; y < drawn.height; y += 4) for (let x = 0; x < drawn.width; x += 4) {
      if (difference(drawn.at(x, y), bare.at(x, y)) > 24) changed++;
    }
    assert.ok(changed > 100, 'the stock of step 4 is drawn');
  });

  await t.test('a script line holding markup shows as text', async () => {
    const markupStep = facts.steps - 2;
    await page.click(`#calls li[data-step="${markupStep}"]`);
    assert.equal(await text('#step-source'), MARKUP);
    assert.equal(await page.evaluate(() => window.injected), undefined, 'no script of the line ran');
    assert.equal(await page.$('#bold'), null, 'no element of the line was made');
    assert.equal(await page.$$eval('script', (nodes) => nodes.length), 2, 'the data block was not closed early');
  });

  await t.test('a milled part is shown whole', async () => {
    assert.equal(await page.evaluate(() => window.zelmoViewer.section), null);
  });

  await t.test('the failed call is marked in the list and in its step', async () => {
    assert.deepEqual(facts.failed_steps, [facts.steps - 1]);
    const row = `#calls li[data-step="${facts.steps - 1}"]`;
    assert.equal(await page.$eval(row, (node) => node.classList.contains('failed')), true);
    assert.equal(await page.$eval(`${row} .mark`, (node) => node.textContent), '✕');
    await page.click(row);
    assert.equal(await text('#step-status'), 'failed');
    assert.match(await text('#step-error'), /Subscript out of range \(0x800A0009\)/);
    assert.deepEqual(refused, []);
    assert.deepEqual(problems, []);
  });
});

// The bar of turning.zelmo: radius 20 on x 0..50, a groove x 30..34 down to radius 15, cut by the
// plane z = 0 with the half towards the camera (z > 0) taken away.
test('the viewer of a turned part', { skip: !turnedScript && 'no --turned script' }, async () => {
  const turned = spawnSync(zelmo, ['run', turnedScript, '--html', turnedPath, '--quiet'], { encoding: 'utf8' });
  assert.equal(turned.status, 0, `zelmo run: ${turned.stderr}`);
  await page.goto(pathToFileURL(turnedPath).href, { waitUntil: 'load' });
  await page.waitForFunction(() => window.zelmoViewer?.ready === true, { timeout: 20000 });
  const section = await page.evaluate(() => window.zelmoViewer.section);
  assert.deepEqual({ ...section, color: undefined }, { axis: 'z', at: 0, removed_side: 1, color: undefined });

  const { box, drawn } = await viewShots('turned');
  const pixel = async (point) => {
    const p = await page.evaluate((q) => window.zelmoViewer.project(q), point);
    return drawn.at(Math.round(p.x - box.x), Math.round(p.y - box.y));
  };
  // The cap's colour, shaded: its hue, red over green over blue, whatever the light.
  const [r, g, b] = section.color;
  const isCut = ([pr, pg, pb]) => pr > pg && pg > pb && pr - pb > 0.5 * (r - b) &&
    Math.abs((pg - pb) / (pr - pb) - (g - b) / (r - b)) < 0.15;
  for (const point of [[10, 10, 0], [20, -10, 0], [45, 5, 0], [60, 0, 0], [80, -8, 0]]) {
    const seen = await pixel(point);
    assert.ok(isCut(seen), `the cut at ${point} shows ${seen}`);
  }
  // In the groove the plane passes no material: the groove's own faces show, in the part's grey.
  const groove = await pixel([32, 17, 0]);
  assert.ok(!isCut(groove) && Math.max(...groove) - Math.min(...groove) < 24, `the groove shows ${groove}`);
  assert.deepEqual(refused, []);
  assert.deepEqual(problems, []);
});

// A program without a feed runs on no stock: its page opens on the tool alone, says that the drawing
// holds no solid, and counts the one warning that says why.
test('a G-code run without a feed', { skip: !program && 'no --program' }, async () => {
  const emptyProgram = join(work, 'rapids.ngc');
  writeFileSync(emptyProgram, 'G21 G90\nT1 M6\nG0 X10 Y10 Z5\nG0 Z-5\nM2\n');
  const emptyPage = join(work, 'rapids.html');
  pageUrls.add(pathToFileURL(emptyPage).href);
  const run = spawnSync(zelmo, ['gcode', emptyProgram, '--html', emptyPage, '--quiet'], { encoding: 'utf8' });
  assert.equal(run.status, 0, `zelmo gcode: ${run.stderr}`);
  await page.goto(pathToFileURL(emptyPage).href, { waitUntil: 'load' });
  await page.waitForFunction(() => window.zelmoViewer?.ready === true, { timeout: 20000 });
  assert.equal(await page.$eval('#empty-note', (node) => node.hidden), false);
  assert.match(await text('#summary'), /warnings 1/);
  assert.deepEqual(refused, []);
  assert.deepEqual(problems, []);
});

// The pocket program: each call's time is when its move ends; the axis runs to the program's cycle time.
test('the machine time of a G-code run', { skip: !program && 'no --program' }, async () => {
  await page.goto(pageUrl, { waitUntil: 'load' });
  await page.waitForFunction(() => window.zelmoViewer?.ready === true, { timeout: 20000 });
  assert.equal(await page.evaluate(() => window.zelmoViewer.machineTime), null, 'a call script has no machine time');

  const programReport = join(work, 'program.json');
  const cut = spawnSync(zelmo, ['gcode', program, '--tools', program.replace(/\.ngc$/, '.tbl'), '--stock', 'box',
    '0,0,-20,100,60,0', '--html', programPath, '--report', programReport, '--quiet'], { encoding: 'utf8' });
  assert.equal(cut.status, 0, `zelmo gcode: ${cut.stderr}`);
  const { calls, summary } = JSON.parse(readFileSync(programReport, 'utf8'));
  await page.goto(pathToFileURL(programPath).href, { waitUntil: 'load' });
  await page.waitForFunction(() => window.zelmoViewer?.ready === true, { timeout: 20000 });
  const clock = (s) => (s < 60 ? `0:${s.toFixed(1).padStart(4, '0')}` : `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`);
  const total = summary.cycle_time;
  assert.ok(total > 60, `the pocket takes ${total} s`);
  assert.equal(await page.evaluate(() => window.zelmoViewer.machineTime), `${clock(total)} / ${clock(total)}`);
  await page.evaluate(() => window.zelmoViewer.seek(0));
  assert.equal(await page.evaluate(() => window.zelmoViewer.machineTime), `${clock(0)} / ${clock(total)}`);

  // A click at a third of the axis: the last call whose move ends by then.
  const box = await page.$eval('#time-canvas', (node) => {
    const r = node.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
  const x = Math.round(box.x + box.width / 3);
  await page.mouse.click(x, box.y + box.height / 2);
  const at = (x - box.x) / box.width * total;
  let expected = 0, last = 0;
  calls.forEach((call, i) => {
    last = Number.isFinite(call.cycle_time) ? Math.max(last, call.cycle_time) : last;
    if (last <= at) expected = i;
  });
  assert.equal(await sliderValue(), expected);
  assert.deepEqual(refused, []);
  assert.deepEqual(problems, []);
});
