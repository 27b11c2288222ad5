// The league's pages and the watch module in a real browser: a league on
// loopback filled with the sample courses, headless Chromium driven by
// puppeteer-core, axe-core and Lighthouse on the pages, and the watch
// module run on the fuzzers' corpora.
//
//   node tests/web/web-test.mjs --build=build [--shots=docs] [--no-lighthouse]
//
// Ends with the line "N passed, N failed"; the exit status is 1 when any
// check failed.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import lighthouse from 'lighthouse';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = path.resolve(here, '../..');
const option = (name, fallback) => {
  const a = process.argv.find((x) => x.startsWith(`--${name}=`));
  return a ? a.slice(name.length + 3) : fallback;
};
const build = path.resolve(option('build', path.join(source, 'build')));
const shots = option('shots', '');
const withLighthouse = !process.argv.includes('--no-lighthouse');
const chromiumPath = option('chromium', '/usr/bin/chromium');

let passed = 0;
let failed = 0;
function check(ok, what) {
  if (ok) {
    passed++;
  } else {
    failed++;
    console.log(`FAIL: ${what}`);
  }
  return ok;
}

// An 8-bit RGB or RGBA PNG, as the game's shots are, into RGB bytes.
function decodePng(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 3;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 3);
  const line = Buffer.alloc(stride);
  const prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let v = src[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = v & 255;
    }
    for (let x = 0; x < width; x++) line.copy(out, (y * width + x) * 3, x * channels, x * channels + 3);
    line.copy(prev);
  }
  return { width, height, rgb: out };
}

// The native headless watch: its trace's tick for each frame of slot 0,
// and its screen one Tick before it reads the controls of the frames asked.
function nativeWatch(dir, course, machine, frames) {
  const kvr = path.join(build, 'kvr');
  const watch = `--watch=${course}:${'ABC'[machine]}`;
  fs.writeFileSync(path.join(dir, 'long.txt'), 'wait 200000\n');
  execFileSync(kvr, ['--headless', '--script=long.txt', watch, '--trace=watch.csv'], { cwd: dir, stdio: 'pipe' });
  const ticks = new Map();
  const phases = [];
  for (const row of fs.readFileSync(path.join(dir, 'watch.csv'), 'utf8').trim().split('\n').slice(1)) {
    const c = row.split(',');
    if (c[3] !== '0') continue;
    ticks.set(Number(c[0]), Number(c[1]));
    phases.push({ frame: Number(c[0]), lap: Number(c[14]) });
  }
  const asked = frames(phases);
  let script = '';
  let now = 0;
  const shots = [];
  for (const f of [...new Set(asked)].sort((a, b) => a - b)) {
    if (!ticks.has(f)) continue;
    const at = ticks.get(f) - 1;
    script += `wait ${at - now}\nshot f${f}.png\n`;
    now = at;
    shots.push(f);
  }
  script += 'quit\n';
  fs.writeFileSync(path.join(dir, 'shots.txt'), script);
  execFileSync(kvr, ['--headless', '--script=shots.txt', watch], { cwd: dir, stdio: 'pipe' });
  // The laps slot 0 has completed in the picture of frame f: those of the
  // frame before it.
  const lapAt = new Map(phases.map((p) => [p.frame, p.lap]));
  return shots.map((f) => ({
    frame: f, png: decodePng(fs.readFileSync(path.join(dir, `f${f}.png`))),
    laps: Math.min(3, Math.max(0, f > 0 ? lapAt.get(f - 1) : 0)),
  }));
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kvr-web-test-'));
const play = path.join(work, 'play');
fs.mkdirSync(play);
for (const f of fs.readdirSync(path.join(build, 'samples'))) {
  fs.copyFileSync(path.join(build, 'samples', f), path.join(play, f));
}
const samples = fs.readdirSync(play).filter((f) => f.endsWith('.kvr')).map((f) => f.slice(0, -4)).sort();

// The league, on a loopback port of its own choosing.
const server = spawn(path.join(build, 'kvr-league'), [
  'serve', '--listen=127.0.0.1:0', `--db=sqlite:${path.join(work, 'league.db')}`,
  `--web-root=${path.join(build, 'web')}`,
], { stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise((resolve, reject) => {
  let out = '';
  const timer = setTimeout(() => reject(new Error('the league did not start')), 20000);
  server.stdout.on('data', (d) => {
    out += d;
    const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
    if (m) {
      clearTimeout(timer);
      resolve(m[1]);
    }
  });
  server.on('exit', () => reject(new Error('the league stopped')));
});
let browser;
const stopAll = async () => {
  if (browser) await browser.close().catch(() => {});
  server.kill('SIGTERM');
};

try {
  // Two players: alice submits every sample run, bob the same runs
  // afterwards, which makes his copies of her rides.
  const client = (home, ...args) => execFileSync(path.join(build, 'kvr-league'), [`--server=${base}`, ...args], {
    cwd: play, env: { ...process.env, XDG_CONFIG_HOME: path.join(work, home) }, stdio: 'pipe',
  }).toString();
  client('alice', 'register', 'alice');
  client('bob', 'register', 'bob');
  for (const name of samples) client('alice', 'submit', name);
  for (const name of samples) client('bob', 'submit', name);

  const api = async (p) => (await fetch(base + p)).json();
  const courses = (await api('/api/v1/courses?limit=100')).courses;
  check(courses.length === samples.length, `the league holds ${samples.length} courses`);
  const boards = {};
  for (const c of courses) {
    boards[c.id] = [];
    for (let m = 0; m < 3; m++) boards[c.id].push((await api(`/api/v1/courses/${c.id}/leaderboard?machine=${m}`)).runs);
  }

  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: chromiumPath, headless: true, args,
    userDataDir: fs.mkdtempSync(path.join(work, 'chromium-')),
  });

  // Opens a page, listening for anything that went wrong on it.
  async function open(url, width = 1366) {
    const page = await browser.newPage();
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`); });
    await page.setViewport({ width, height: 900 });
    const response = await page.goto(url, { waitUntil: 'networkidle0' });
    return { page, problems, response };
  }

  // Every link and picture of the page loads; none leaves the league.
  async function linksLoad(page, where) {
    const targets = await page.$$eval('a[href], img[src], link[href], script[src]',
      (els) => els.map((e) => e.href || e.src));
    for (const t of new Set(targets)) {
      if (!check(t.startsWith(base + '/'), `${where}: ${t} stays in the league`)) continue;
      const r = await fetch(t);
      check(r.status === 200, `${where}: ${t} loads (HTTP ${r.status})`);
    }
    const broken = await page.$$eval('img', (imgs) => imgs.filter((i) => !i.complete || i.naturalWidth === 0)
      .map((i) => i.src));
    check(broken.length === 0, `${where}: every picture shows (${broken.join(' ')})`);
  }

  // Nothing is wider than a phone's screen: wide tables scroll in place.
  async function fitsPhone(url, where) {
    const { page } = await open(url, 390);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    check(width <= 390, `${where}: the page fits 390 px (${width})`);
    await page.close();
  }

  async function axe(url, where) {
    const page = await browser.newPage();
    await page.setBypassCSP(true);
    for (const width of [390, 1366]) {
      await page.setViewport({ width, height: 900 });
      await page.goto(url, { waitUntil: 'networkidle0' });
      await page.addScriptTag({ path: path.join(here, 'node_modules/axe-core/axe.min.js') });
      const result = await page.evaluate(async () => {
        const r = await window.axe.run(document);
        return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      });
      check(result.length === 0, `${where} at ${width} px: axe finds no violations ${result.join('; ')}`);
    }
    await page.close();
  }

  const text = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent.trim()));

  // The courses page: every course with the API's best times.
  {
    const { page, problems, response } = await open(base + '/');
    check(response.status() === 200, '/ answers 200');
    const csp = response.headers()['content-security-policy'] || '';
    check(csp.includes("script-src 'self'") && !csp.includes('unsafe-inline'), '/ has a strict policy');
    const names = await text(page, '.course h2');
    check(JSON.stringify(names) === JSON.stringify(courses.map((c) => c.name)), `/ lists the courses ${names}`);
    for (const c of courses) {
      const rows = await page.$$eval(`.course:has(a[href="/courses/${c.id}"]) .best tbody tr`,
        (trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent.trim())));
      const want = c.best.map((b, m) => [`Model ${'ABC'[m]}`, b ? b.time : '-', b ? b.player : 'no run yet']);
      check(JSON.stringify(rows) === JSON.stringify(want), `/ shows ${c.name}'s best times ${JSON.stringify(rows)}`);
    }
    await linksLoad(page, '/');
    check(problems.length === 0, `/ loads cleanly ${problems.join('; ')}`);
    await page.close();
  }

  // The pages come from the server's prepared answers: gzip and an ETag,
  // 304 when the client has them, and a new run shows at once.
  {
    const first = await fetch(`${base}/`);
    const etag = first.headers.get('etag');
    check(first.headers.get('content-encoding') === 'gzip' && etag, `/ is served with gzip and an ETag (${etag})`);
    const again = await fetch(`${base}/`, { headers: { 'If-None-Match': etag } });
    check(again.status === 304, `/ answers 304 to its ETag (${again.status})`);
    const kart = courses.find((c) => c.name === 'KART');
    const counts = async () => {
      const { page } = await open(`${base}/`);
      const facts = await page.$eval(`.course:has(a[href="/courses/${kart.id}"]) .facts`, (p) => p.textContent);
      await page.close();
      return parseInt(facts, 10);
    };
    const before = await counts();
    client('carol', 'register', 'carol');
    client('carol', 'submit', 'KART');
    check(await counts() === before + 3, `a new run is counted on / at once (${before} before)`);
    const changed = await fetch(`${base}/`, { headers: { 'If-None-Match': etag } });
    check(changed.status === 200, 'the ETag of / changes with the runs');
  }

  // Each course page: the boards as the API gives them.
  for (const c of courses) {
    const url = `${base}/courses/${c.id}`;
    const { page, problems } = await open(url);
    check((await text(page, 'h1'))[0] === c.name, `${c.name}: the name heads its page`);
    for (let m = 0; m < 3; m++) {
      const rows = await page.$$eval(`section.board:nth-of-type(${m + 1}) tbody tr`,
        (trs) => trs.map((tr) => [...tr.children].slice(0, 6).map((td) => td.textContent.trim())));
      const want = boards[c.id][m].map((r) => [String(r.rank), r.player, r.time, ...r.laps.map((l) => l.time)]);
      check(JSON.stringify(rows) === JSON.stringify(want), `${c.name} ${m}: the board is the API's ${JSON.stringify(rows)}`);
    }
    await linksLoad(page, c.name);
    check(problems.length === 0, `${c.name} loads cleanly ${problems.join('; ')}`);
    await page.close();
  }

  // The players' pages: alice's runs rank, bob's are copies of hers.
  for (const player of ['alice', 'bob']) {
    const { page, problems } = await open(`${base}/players/${player}`);
    const ranks = await text(page, 'td.rank');
    check(ranks.length === samples.length * 3, `${player} has a row per run`);
    // Whoever rode a ride first ranks with it; bob only copies.
    check(ranks.every((r) => (player === 'alice' ? /^(\d+|copy of \S+)$/.test(r) : /^copy of \S+$/.test(r))),
      `${player}'s places ${ranks.join(',')}`);
    await linksLoad(page, player);
    check(problems.length === 0, `${player} loads cleanly ${problems.join('; ')}`);
    await page.close();
  }

  // The watch pages, a ranked run's and a copy's.
  const watchUrls = [];
  {
    const { page } = await open(`${base}/players/bob`);
    watchUrls.push(...await page.$$eval('a[href^="/watch/"]', (as) => as.map((a) => a.href)));
    await page.close();
  }
  for (const url of watchUrls.slice(0, 2)) {
    const { page, problems } = await open(url);
    check(await page.$('canvas#screen[width="640"][height="400"]') !== null, `${url}: the screen`);
    await page.waitForFunction(() => document.querySelector('#status').dataset.state, { timeout: 20000 })
      .catch(() => {});
    const state = await page.$eval('#status', (s) => s.dataset.state || '');
    check(state === 'ready', `${url}: the module loads the course and the run (${state})`);
    check(problems.length === 0, `${url} loads cleanly ${problems.join('; ')}`);
    await page.close();
  }

  // Exactness: for every sample course and machine, the canvas of
  // /watch/RUN?at=F is the native headless watch's screen at the start,
  // mid-lap, each lap line and the finish, pixel for pixel.
  {
    const { page } = await open(`${base}/players/alice`);
    const runs = await page.$$eval('tbody tr', (trs) => trs.map((tr) => ({
      course: tr.children[0].textContent.trim(), machine: tr.children[1].textContent.trim(),
      watch: tr.querySelector('a[href^="/watch/"]').href,
    })));
    await page.close();
    for (const run of runs) {
      const machine = 'ABC'.indexOf(run.machine.slice(-1));
      const dir = fs.mkdtempSync(path.join(work, 'native-'));
      fs.copyFileSync(path.join(play, `${run.course}.kvr`), path.join(dir, `${run.course}.kvr`));
      fs.copyFileSync(path.join(play, `${run.course}.rec`), path.join(dir, `${run.course}.rec`));
      const shotsOf = nativeWatch(dir, run.course, machine, (rows) => {
        const laps = [];
        for (let i = 1; i < rows.length; i++) if (rows[i].lap > rows[i - 1].lap && rows[i].lap >= 1) laps.push(rows[i].frame);
        const mid = Math.floor((laps[0] || rows.length) / 2);
        // The frame after each lap line is the first picture showing it.
        return [0, mid, ...laps, ...laps.map((f) => f + 1), rows[rows.length - 1].frame];
      });
      check(shotsOf.length >= 6, `${run.course} ${run.machine}: native shots at ${shotsOf.map((s) => s.frame)}`);
      for (const shot of shotsOf) {
        const { page: w, problems } = await open(`${run.watch}?at=${shot.frame}`);
        await w.waitForFunction(() => document.querySelector('#status').dataset.state, { timeout: 30000 })
          .catch(() => {});
        const pixels = await w.evaluate(() => {
          const c = document.getElementById('screen');
          return Array.from(c.getContext('2d').getImageData(0, 0, 640, 400).data);
        });
        let differ = 0;
        for (let i = 0, j = 0; i < 640 * 400; i++, j += 3) {
          if (pixels[4 * i] !== shot.png.rgb[j] || pixels[4 * i + 1] !== shot.png.rgb[j + 1] ||
            pixels[4 * i + 2] !== shot.png.rgb[j + 2]) differ++;
        }
        check(differ === 0 && shot.png.width === 640 && shot.png.height === 400,
          `${run.course} ${run.machine} frame ${shot.frame}: the canvas is the native screen (${differ} pixels differ)`);
        // The lap times as far as the run has reached them, as the API gives them.
        const laps = await w.$$eval('#laps li', (lis) => lis.map((li) => li.textContent));
        const courseId = courses.find((c) => c.name === run.course).id;
        const apiLaps = boards[courseId][machine][0].laps.slice(0, shot.laps)
          .map((l, i) => `Lap ${i + 1}  ${l.time}`);
        check(JSON.stringify(laps) === JSON.stringify(apiLaps),
          `${run.course} ${run.machine} frame ${shot.frame}: the laps reached ${JSON.stringify(laps)}`);
        check(problems.length === 0, `${run.watch}?at=${shot.frame} loads cleanly ${problems.join('; ')}`);
        await w.close();
      }
    }
  }

  // The controls: buttons, keys and touch, as the native watch has them.
  {
    const page = await browser.newPage();
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    await page.setViewport({ width: 390, height: 900, hasTouch: true, isMobile: true });
    await page.goto(`${watchUrls[0]}?at=100`, { waitUntil: 'networkidle0' });
    await page.waitForFunction(() => document.querySelector('#status').dataset.state, { timeout: 30000 });
    const status = () => page.$eval('#status', (s) => s.textContent);
    const canvas = () => page.evaluate(() => document.getElementById('screen').toDataURL());
    const steps = [
      [() => page.click('[data-act="step"]'), 'Frame 101, paused'],
      [() => page.keyboard.press(','), 'Frame 100, paused'],
      [() => page.keyboard.press('PageDown'), 'Frame 200, paused'],
      [() => page.click('[data-act="back5"]'), 'Frame 100, paused'],
      [() => page.keyboard.press('.'), 'Frame 101, paused'],
      [() => page.keyboard.press('Home'), 'Frame 0, paused'],
    ];
    for (const [act, want] of steps) {
      await act();
      check(await status() === want, `the watch controls reach ${want} (${await status()})`);
    }
    await page.click('[data-act="faster"]');
    check(await page.$eval('#speed', (s) => s.textContent) === '2x', 'faster is 2x');
    for (let i = 0; i < 6; i++) await page.keyboard.press('-');
    check(await page.$eval('#speed', (s) => s.textContent) === '1/4x', 'the slowest is 1/4x');
    for (let i = 0; i < 6; i++) await page.keyboard.press('+');
    check(await page.$eval('#speed', (s) => s.textContent) === '8x', 'the fastest is 8x');
    // A touch on Play rides on; another pauses.
    await page.tap('[data-act="pause"]');
    await new Promise((r) => setTimeout(r, 600));
    await page.tap('[data-act="pause"]');
    const moved = Number((await status()).match(/Frame (\d+)/)[1]);
    check(moved > 0, `touching Play rides on (frame ${moved})`);
    const own = await canvas();
    const rival = await page.$eval('#cockpit', (s) => [...s.options].find((o) => o.value !== '0' && !o.disabled).value);
    await page.select('#cockpit', rival);
    check(await canvas() !== own, 'a rival\'s cockpit shows another picture');
    await page.select('#cockpit', '0');
    check(await canvas() === own, 'the run\'s own cockpit shows its picture again');
    // The engine note is off until asked for, then plays with the ride.
    check(await page.$eval('#sound', (s) => !s.checked), 'the sound is off at first');
    await page.click('#sound');
    await page.tap('[data-act="pause"]');
    await new Promise((r) => setTimeout(r, 300));
    await page.tap('[data-act="pause"]');
    check(problems.length === 0, `the controls run cleanly ${problems.join('; ')}`);
    await page.close();
  }

  const someCourse = `${base}/courses/${courses[0].id}`;
  for (const url of [`${base}/`, someCourse, `${base}/players/alice`, `${base}/players/bob`, watchUrls[0],
    `${base}/nothing-here`]) {
    await axe(url, url.slice(base.length));
    await fitsPhone(url, url.slice(base.length));
  }

  if (shots) {
    const kart = courses.find((c) => c.name === 'KART') || courses[0];
    for (const [name, url] of [['index', `${base}/`], ['course', `${base}/courses/${kart.id}`],
      ['watch', `${watchUrls[0]}?at=400`]]) {
      for (const width of [390, 1366]) {
        const { page } = await open(url, width);
        await page.waitForFunction(() => !document.querySelector('#status') ||
          document.querySelector('#status').dataset.state, { timeout: 30000 }).catch(() => {});
        await page.screenshot({ path: path.join(shots, `league-${name}-${width}.png`), fullPage: width === 390 });
        await page.close();
      }
    }
  }

  if (withLighthouse) {
    for (const url of [`${base}/`, someCourse]) {
      const page = await browser.newPage();
      const result = await lighthouse(url, {
        output: 'json', logLevel: 'error', onlyCategories: ['performance', 'accessibility', 'best-practices'],
      }, undefined, page);
      for (const [id, cat] of Object.entries(result.lhr.categories)) {
        const misses = cat.auditRefs.filter((a) => a.weight > 0 && result.lhr.audits[a.id].score !== null &&
          result.lhr.audits[a.id].score < 1).map((a) => a.id);
        console.log(`lighthouse ${url.slice(base.length) || '/'} ${id}: ${Math.round(cat.score * 100)} ${misses.join(' ')}`);
        check(cat.score >= 0.95, `${url}: Lighthouse ${id} ${cat.score} >= 0.95`);
      }
      await page.close();
    }
  }

  // The module on its own, as the page uses it: every course and record
  // of the fuzzers' corpora is outside input that it checks, never a
  // crash; the samples load for every machine.
  {
    const require = createRequire(import.meta.url);
    const create = require(path.join(build, 'web', 'kvr-watch.js'));
    const wasm = fs.readFileSync(path.join(build, 'web', 'kvr-watch.wasm'));
    const m = await create({ wasmBinary: wasm });
    m._kvr_web_start();
    const load = (course, record, machine) => {
      const c = m._kvr_web_alloc(Math.max(course.length, 1));
      const r = m._kvr_web_alloc(Math.max(record.length, 1));
      m.HEAPU8.set(course, c);
      m.HEAPU8.set(record, r);
      const result = m._kvr_web_load(c, course.length, r, record.length, machine);
      m._kvr_web_free(c);
      m._kvr_web_free(r);
      return result;
    };
    for (const name of samples) {
      const course = fs.readFileSync(path.join(play, `${name}.kvr`));
      const record = fs.readFileSync(path.join(play, `${name}.rec`));
      for (let k = 0; k < 3; k++) check(load(course, record, k) === 0, `the module loads ${name} machine ${k}`);
    }
    const kart = fs.readFileSync(path.join(play, 'KART.kvr'));
    const kartRec = fs.readFileSync(path.join(play, 'KART.rec'));
    const corpus = (dir) => fs.readdirSync(path.join(source, 'fuzz/corpus', dir))
      .map((f) => fs.readFileSync(path.join(source, 'fuzz/corpus', dir, f)));
    let inputs = 0;
    let fine = true;
    for (const bytes of corpus('fuzz_course')) {
      for (let k = 0; k < 3; k++) {
        inputs++;
        try {
          fine &&= [0, 1, 2].includes(load(bytes, kartRec, k));
        } catch (e) {
          fine = false;
          console.log(`the module failed on a course: ${e}`);
        }
      }
    }
    for (const bytes of corpus('fuzz_record')) {
      for (let k = 0; k < 3; k++) {
        inputs++;
        try {
          fine &&= [0, 3].includes(load(kart, bytes, k));
        } catch (e) {
          fine = false;
          console.log(`the module failed on a record: ${e}`);
        }
      }
    }
    check(fine, `the module checks all ${inputs} corpus inputs without failing`);
    check(load(kart, kartRec, 3) === 4 && load(kart.subarray(0, 9), kartRec, 0) === 1,
      'the module refuses a machine and a course it cannot use');
    const wasmGzip = (await import('node:zlib')).gzipSync(wasm, { level: 9 }).length;
    const jsGzip = (await import('node:zlib')).gzipSync(fs.readFileSync(path.join(build, 'web', 'kvr-watch.js')),
      { level: 9 }).length;
    console.log(`watch module: ${wasm.length} bytes, ${wasmGzip + jsGzip} bytes gzip with its script`);
    check(wasmGzip + jsGzip <= 600 * 1024, 'the module is at most 600 kB gzip-compressed');
  }
} catch (e) {
  check(false, `the test ran to its end: ${e.stack || e}`);
} finally {
  await stopAll();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
