// The station panel in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core, against station.exe under Wine, with the DLL's host side
// played by tarnctl.exe and receipt_host.exe.
//
//   node station_test.js CASE      (TARN_BUILD and TARN_SOURCE in the environment)
//
// Each case starts its own station.exe and browser and stops both. Events are
// ordered by waiting for the page's state, never by sleeping.
'use strict';

const fs = require('fs');
const path = require('path');
const { stationDriver } = require('../../companions/station/driver.js');

const build = process.env.TARN_BUILD;
const { prefix, URL, WAIT, host, program, startStation, stopStation, openPanel } =
  stationDriver(build, process.env.TARN_SOURCE);
const quelvane = path.join(prefix, 'drive_c', 'Quelvane');

const text = (page, selector) => page.$eval(selector, (el) => el.textContent);

async function waitText(page, selector, want, options = WAIT) {
  await page.waitForFunction((s, w) => {
    const el = document.querySelector(s);
    return el && el.textContent === w;
  }, options, selector, want);
}

// The traffic rows, newest first.
function trafficRows(page) {
  return page.$$eval('#traffic li', (rows) => rows.map((li) => ({
    service: li.dataset.service, command: li.dataset.command, fault: li.dataset.fault,
    text: li.textContent,
  })));
}

async function waitTraffic(page, count, service) {
  await page.waitForFunction((n, s) =>
    [...document.querySelectorAll('#traffic li')].filter((li) => li.dataset.service === s).length >= n,
  WAIT, count, service);
}

function check(condition, what) {
  if (!condition) throw new Error('FAILED: ' + what);
  console.log('ok: ' + what);
}

// The scale commands the page sent, in order.
function postedCommands(page) {
  const posted = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && r.url().endsWith('/api/scale')) posted.push(r.postData());
  });
  return posted;
}

// The WCAG contrast ratio of two sRGB colours [r, g, b] (0-255).
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Where the paper of the latest receipt lies: the frame's box on the page,
// the box that shows it, and the receipt page's own width against the width
// the frame gives it.
async function paperBox(page) {
  const frame = await (await page.$('#receipt-frame')).contentFrame();
  const inner = await frame.evaluate(() =>
    ({ scroll: document.documentElement.scrollWidth, view: window.innerWidth }));
  const outer = await page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    const f = box(document.getElementById('receipt-frame'));
    const w = box(document.getElementById('paper-view'));
    return { left: f.left, right: f.right, width: f.width, viewLeft: w.left, viewRight: w.right };
  });
  return { ...inner, ...outer };
}

function installPrograms() {
  fs.mkdirSync(quelvane, { recursive: true });
  for (const p of ['SpoolOut.exe', 'DrawerKick.exe'])
    fs.copyFileSync(path.join(build, p), path.join(quelvane, p));
}

// ---- the cases

async function faultCase(page, fault) {
  await page.click(`button[data-fault="${fault}"]`);
  await waitText(page, '#s-fault', fault);
  check(await page.$eval(`button[data-fault="${fault}"]`, (b) => b.classList.contains('armed')),
    `the ${fault} button shows the fault armed`);
  const { code, out } = await host('tarnctl', 'read_standard');
  check(code === 0 && /read_standard -> 240/.test(out), `read_standard recovers from ${fault} with 240`);
  await waitText(page, '#s-fault', 'answered');
  // The fault is spent, and the state says so, at the first request; the
  // station shows each exchange after its reply went out, so the resend's row
  // may still be on its way when tarnctl returns.
  await waitTraffic(page, fault === 'stray' ? 1 : 2, 'scale');
  const rows = (await trafficRows(page)).filter((r) => r.service === 'scale');
  if (fault === 'stray') {
    // The library passes over the frame of another command and takes the reply.
    check(rows.length === 1 && rows[0].command === 'read_standard' && rows[0].fault === 'stray',
      'one read_standard, met by the stray frame and answered');
    await page.click('#traffic li .raw-toggle');
    const raw = await text(page, '#traffic li .raw');
    check(/stray: +02 00 9[0-46]/.test(raw) && /reply: +02 00 95/.test(raw),
      'its bytes show the stray frame before the reply');
  } else {
    check(rows.length === 2, `two scale requests in the traffic (got ${rows.length})`);
    check(rows[1].command === 'read_standard' && rows[1].fault === fault,
      `the first read_standard met the ${fault}`);
    check(rows[0].command === 'read_standard' && rows[0].fault === '' && /reading/.test(rows[0].text),
      'the library sent it again and the resend was answered (newest first)');
  }
}

const cases = {
  async loads({ page }) {
    for (const id of ['display-panel', 'scale-panel', 'receipt-panel', 'drawer-panel', 'traffic-panel'])
      check(await page.$('#' + id) !== null, `the page has #${id}`);
    await waitText(page, '#s-net', '0.0000');
    check(await text(page, '#s-stable') === 'stable', 'the scale shows stable');
    check(await text(page, '#s-range') === 'in range', 'the scale shows in range');
    await page.reload({ waitUntil: 'load' });
    await page.waitForSelector('#conn[data-state="live"]', WAIT);
  },

  async load_reading({ page }) {
    // The page refills the field from each scale state unless it has the
    // focus, so it takes the focus before it is cleared.
    await page.focus('#load');
    await page.$eval('#load', (el) => { el.value = ''; });
    await page.type('#load', '1.235');
    await page.click('#set-load');
    await waitText(page, '#s-load', '1.2350');
    let { code, out } = await host('tarnctl', 'read_standard');
    check(code === 0 && /weight 01\.2350 +tare 00\.0000/.test(out), 'read_standard returns the typed load');
    await page.click('button[data-cmd="load 0.352"]');
    await waitText(page, '#s-load', '0.3520');
    ({ code, out } = await host('tarnctl', 'read_standard'));
    check(code === 0 && /weight 00\.3500/.test(out), 'a quick button: 0.352 kg reads 0.3500 at 5 g steps');
    await page.click('button[data-cmd="overload"]');
    await waitText(page, '#s-range', 'over range');
    ({ code, out } = await host('tarnctl', 'read_standard'));
    check(/read_standard -> -2/.test(out), 'overload: the next read_standard gives -2');
  },

  async display_chinese({ page }) {
    const { code } = await host('tarnctl', 'ShowProduct', '\\xC6\\xBB\\xB9\\xFB Apples', '308', '1', '1', 'kg', '0');
    check(code === 0, 'ShowProduct gave 240');
    const started = Date.now();
    await waitText(page, '#d-product', '苹果 Apples', { timeout: 1000 });
    check(true, `the product appeared decoded ${Date.now() - started} ms after tarnctl returned`);
    check(await text(page, '#d-amount') === '3.08', 'with its amount');
    await waitTraffic(page, 1, 'display');
    const rows = await trafficRows(page);
    check(rows[0].command === 'showproduct' && rows[0].text.includes('苹果 Apples | 3.08'),
      'the traffic shows the decoded showproduct command');
  },

  fault_close: ({ page }) => faultCase(page, 'close'),
  fault_reset: ({ page }) => faultCase(page, 'reset'),
  fault_stray: ({ page }) => faultCase(page, 'stray'),
  fault_silent_Slow: ({ page }) => faultCase(page, 'silent'),

  async receipt({ page }) {
    installPrograms();
    const before = Number(await text(page, '#receipt-count'));
    const { code } = await host('receipt_host');
    check(code === 0, 'PrintText and BeginPrint gave 240');
    await waitText(page, '#receipt-count', String(before + 1));
    const latest = await page.$eval('#receipt-panel', (p) => p.dataset.latest);
    const frame = await (await page.$('#receipt-frame')).contentFrame();
    await frame.waitForFunction(() => document.body && document.body.textContent.includes('收银台 STATION TEST'), WAIT);
    check(true, `the latest receipt ${latest} is shown as paper`);
    const listed = await page.$$eval('#receipts li', (li) => li.map((x) => x.textContent));
    // The list holds the newest receipts (50 at most), newest first.
    check(listed.length === Math.min(before + 1, 50) && listed[0].startsWith(latest),
      'and heads the list');
  },

  async drawer({ page }) {
    installPrograms();
    const before = Number(await text(page, '#drawer-count'));
    const { code } = await host('tarnctl', 'OpenCashDrawerEx');
    check(code === 0, 'OpenCashDrawerEx gave 240');
    await waitText(page, '#drawer-count', String(before + 1));
    const first = await text(page, '#drawer li');
    check(/\d\d:\d\d:\d\d/.test(first), 'the new kick heads the list with its time');
  },

  async load_not_finite({ page }) {
    const before = page.problems.length;
    // The page's own way in (the console and the script take the same check).
    for (const value of ['nan', 'inf', '-inf', '1e400', '1000']) {
      await page.evaluate((v) => scaleCommand('load ' + v), value);
      await page.waitForFunction((v) => document.getElementById('s-message').textContent
        .includes(`load ${v}: the load is a number of kg from -15.0000 to 150.0000`), WAIT, value);
      check(true, `load ${value} is refused with its reason`);
    }
    // Each refusal is answered 400, which the browser's console reports;
    // that is the answer wanted, no fault.
    const refused = (p) => p.includes('status of 400 (Bad Request)');
    check(page.problems.slice(before).filter(refused).length === 5, 'five refusals answered 400');
    page.problems.splice(before, Infinity, ...page.problems.slice(before).filter((p) => !refused(p)));
    await page.click('button[data-cmd="load 0.352"]');
    await waitText(page, '#s-load', '0.3520');
    check(await page.$eval('#conn', (el) => el.dataset.state) === 'live', 'the Scale box goes on, live');
    const { out } = await host('tarnctl', 'read_standard');
    check(/weight 00\.3500/.test(out), 'and the scale reads the load set after them');
  },

  async load_field({ page }) {
    const posted = postedCommands(page);
    const setField = async (value) => {
      await page.focus('#load');
      await page.$eval('#load', (el) => { el.value = ''; });
      if (value) await page.type('#load', value);
      await page.click('#set-load');
    };
    // The panel shows four decimals, and the field takes them.
    await setField('1.2345');
    await waitText(page, '#s-load', '1.2345');
    check(await page.$eval('#load', (el) => el.value) === '1.2345', 'the field keeps the four decimals');
    for (const value of ['', '1e', '-', '1e400']) {
      await setField(value);
      await page.waitForFunction(() => /^load: enter the load in kg/.test(
        document.getElementById('s-message').textContent), WAIT);
      check(await text(page, '#s-load') === '1.2345', `"${value}" is refused with a message, the load kept`);
    }
    await page.click('button[data-cmd="load 0.122"]');
    await waitText(page, '#s-load', '0.1220');
    check(JSON.stringify(posted) === JSON.stringify(['load 1.2345', 'load 0.122']),
      `only the two loads were sent (${JSON.stringify(posted)})`);
  },

  async narrow({ page }) {
    await page.setViewport({ width: 400, height: 900 });
    await host('tarnctl', 'read_standard');
    await host('tarnctl', 'ShowProduct', 'Apples Golden Delicious', '308', '1', '1', 'kg', '0');
    await waitTraffic(page, 1, 'display');
    await waitTraffic(page, 1, 'scale');
    const wide = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth, view: document.documentElement.clientWidth }));
    check(wide.page <= wide.view, `no sideways scrolling at 400 px (${wide.page} in ${wide.view})`);
    const rows = await page.$$eval('#traffic li', (li) => li.map((row) => ({
      row: row.getBoundingClientRect().width,
      detail: row.querySelector('.detail').getBoundingClientRect().width })));
    check(rows.every((r) => r.detail >= 0.6 * r.row),
      `each traffic row gives its words most of the width (${JSON.stringify(rows)})`);
  },

  async receipt_fit({ page }) {
    installPrograms();
    const before = Number(await text(page, '#receipt-count'));
    const { code } = await host('receipt_host');
    check(code === 0, 'PrintText and BeginPrint gave 240');
    await waitText(page, '#receipt-count', String(before + 1));
    const frame = await (await page.$('#receipt-frame')).contentFrame();
    await frame.waitForFunction(() => document.body && document.body.textContent.includes('STATION TEST'), WAIT);
    for (const width of [400, 800, 1400]) {
      await page.setViewport({ width, height: 900 });
      // The page lays the paper out again after the resize.
      await page.waitForFunction(() => {
        const f = document.getElementById('receipt-frame').getBoundingClientRect();
        const v = document.getElementById('paper-view').getBoundingClientRect();
        return f.width > 100 && f.left >= v.left - 1 && f.right <= v.right + 1;
      }, WAIT).catch(() => {});
      const b = await paperBox(page);
      check(b.scroll <= b.view && b.left >= b.viewLeft - 1 && b.right <= b.viewRight + 1,
        `at ${width} px the whole width of the paper is shown (${JSON.stringify(b)})`);
    }
    const fitted = await paperBox(page);
    const level = await text(page, '#zoom-level');
    await page.click('#zoom-in');
    await page.waitForFunction((l) => document.getElementById('zoom-level').textContent !== l, WAIT, level);
    const zoomed = await paperBox(page);
    check(zoomed.width > fitted.width * 1.2, `the zoom enlarges it (${level} to ${await text(page, '#zoom-level')})`);
    const pans = await page.$eval('#paper-view', (el) => el.scrollWidth > el.clientWidth &&
      getComputedStyle(el).overflowX === 'auto');
    check(pans, 'and the enlarged paper can be scrolled, not cut');
    await page.click('#zoom-fit');
    await page.waitForFunction((l) => document.getElementById('zoom-level').textContent === l, WAIT, level);
    check(true, 'fit brings it back');
  },

  async framing({ page }) {
    const res = await page.goto(URL, { waitUntil: 'load' });
    const h = res.headers();
    check(h['x-frame-options'] === 'DENY', 'X-Frame-Options: DENY');
    check(/frame-ancestors 'none'/.test(h['content-security-policy'] || ''), "CSP frame-ancestors 'none'");
    const other = await page.browser().newPage();
    await other.setContent(`<iframe id="f" src="${URL}"></iframe>`);
    await other.waitForFunction(() => document.getElementById('f'), WAIT);
    await new Promise((resolve) => other.$eval('#f', (f) => new Promise((r) => {
      f.addEventListener('load', r);
      setTimeout(r, 3000);
    })).then(resolve));
    let framed = false;
    for (const f of other.frames()) framed = framed || (await f.$('#scale-panel').catch(() => null)) !== null;
    check(!framed, 'a page of another origin cannot show the panel in a frame');
    await other.close();
    await page.waitForSelector('#conn[data-state="live"]', WAIT);
  },

  async hidden_contrast({ page }) {
    await host('tarnctl', 'ShowProduct', 'Apples', '308', '1', '1', 'kg', '0');
    await host('tarnctl', 'ShowDisplayText', '1', '2', '12', 'Thank you');
    await host('tarnctl', 'ShowBalance', '1234', '0', '5');
    await waitText(page, '#d-text', 'Thank you');
    check(await page.$eval('#vfd', (el) => el.dataset.form) === 'hidden', 'the form is hidden');
    // Each text of the display, its colour and the display's background as
    // they reach the eye: the display's opacity lays both over the panel.
    const seen = await page.$$eval('#vfd, #vfd *', (els) => {
      const rgb = (c) => c.match(/[\d.]+/g).map(Number);
      const vfd = document.getElementById('vfd');
      const bg = rgb(getComputedStyle(vfd).backgroundColor);
      const under = rgb(getComputedStyle(vfd.parentElement).backgroundColor);
      return els.filter((el) => [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()))
        .map((el) => {
          let alpha = 1;
          for (let e = el; e; e = e.parentElement) alpha *= Number(getComputedStyle(e).opacity);
          const over = (c) => c.slice(0, 3).map((v, i) => alpha * v + (1 - alpha) * under[i]);
          return { text: el.textContent.trim().slice(0, 20), fg: over(rgb(getComputedStyle(el).color)), bg: over(bg) };
        });
    });
    check(seen.length >= 8, `the display's texts are all measured (${seen.length})`);
    const worst = seen.map((t) => ({ ...t, ratio: contrast(t.fg, t.bg) })).sort((a, b) => a.ratio - b.ratio)[0];
    check(worst.ratio >= 4.5, `every text has a contrast of 4.5:1 at least (lowest ${worst.ratio.toFixed(2)}:1, "${worst.text}")`);
  },

  async restart(context) {
    const { page } = context;
    await page.click('button[data-cmd="load 0.122"]');
    await waitText(page, '#s-load', '0.1220');
    const before = page.problems.length;
    await stopStation(context.station);
    await page.waitForSelector('#conn[data-state="offline"]', WAIT);
    check(true, 'the page saw the station go');
    context.station = await startStation();
    await page.waitForSelector('#conn[data-state="live"]', WAIT);
    // While the station was down the browser's tries to reconnect were
    // refused, as they must be; the console says so, and that is no fault.
    const refused = (p) => p.includes('net::ERR_CONNECTION_REFUSED');
    page.problems.splice(before, Infinity, ...page.problems.slice(before).filter((p) => !refused(p)));
    await waitText(page, '#s-load', '0.0000');
    check(true, 'it reconnected by itself and shows the new station\'s state');
    await page.click('button[data-cmd="load 0.352"]');
    await waitText(page, '#s-load', '0.3520');
    const { out } = await host('tarnctl', 'read_standard');
    check(/weight 00\.3500/.test(out), 'and drives the new station');
  },
};

// A Windows program until it prints "listening", and stopping it.
async function listening(name, args) {
  const child = program(name, args);
  for (let i = 0; i < 200 && !/listening/.test(child.output); i++) {
    if (child.exitCode !== null) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  if (!/listening/.test(child.output)) throw new Error(`${name} did not start:\n${child.output}`);
  return child;
}

async function stopAll(children) {
  for (const child of children.reverse()) {
    if (child.exitCode === null) child.kill('SIGKILL');
    await child.done;
  }
}

// Cases with a station of their own.
const alone = {
  // station --devices beside scale-service and display-service on a
  // virtual SMA scale and a virtual VFD: the page shows the bytes each
  // service sent to its device and what the scale answered.
  async devices() {
    const ini = path.join(quelvane, 'station.ini');
    const saved = fs.existsSync(ini) ? fs.readFileSync(ini) : null;
    fs.mkdirSync(quelvane, { recursive: true });
    for (const log of ['scale-device.log', 'display-device.log'])
      fs.rmSync(path.join(quelvane, log), { force: true });
    fs.writeFileSync(ini, '[scale]\r\ndevice=tcp:127.0.0.1:9102\r\nprotocol=sma\r\n' +
      '[display]\r\ndevice=tcp:127.0.0.1:9105\r\nprotocol=vfd\r\nencoding=ascii\r\n');
    const children = [];
    let browser;
    try {
      children.push(await listening('virtual-scale', ['--port', '9102']));
      children.push(await listening('pole-sim', ['--port', '9105']));
      children.push(await listening('scale-service', []));
      children.push(await listening('display-service', []));
      children.push(await startStation(['--devices']));
      let page;
      ({ browser, page } = await openPanel(['#devices-panel:not([hidden])', '#drawer-panel[data-kicks]']));
      check(await page.$('#scale-panel[data-load]') === null, 'the simulated scale shows no state');
      const weighed = await host('tarnctl', 'read_standard');
      check(weighed.code === 0 && /read_standard -> 240/.test(weighed.out), 'read_standard through scale-service');
      const shown = await host('tarnctl', 'ShowBalance', '1234', '0', '5');
      check(shown.code === 0, 'ShowBalance through display-service');
      const lines = (id) => page.$$eval(`#${id} li`, (rows) => rows.map((li) => li.textContent));
      await page.waitForFunction(() => /^\d\d:\d\d:\d\d\.\d{3} < \\n[ Z]1G  /.test(
        document.querySelector('#dev-scale li')?.textContent || ''), WAIT);
      const scale = await lines('dev-scale');
      check(/^\d\d:\d\d:\d\d\.\d{3} > \\nW\\r$/.test(scale[1]) &&
        /^\d\d:\d\d:\d\d\.\d{3} < \\n[ Z]1G +0\.000kg \\r$/.test(scale[0]),
      'the scale box shows the W request and the scale\'s answer, newest first: ' + scale.slice(0, 2).join(' | '));
      await page.waitForFunction(() => [...document.querySelectorAll('#dev-display li')]
        .some((li) => /TOTAL +12\.34/.test(li.textContent)), WAIT);
      const display = await lines('dev-display');
      check(display.every((l) => / > /.test(l)) && /\\x1B@/.test(display[display.length - 1]),
        'the display box shows the bytes sent, the initialisation (ESC @) first: ' + display.join(' | '));
      check(page.problems.length === 0, 'no console errors: ' + page.problems.join('; '));
    } finally {
      if (browser) await browser.close();
      const station = children.find((c) => c.spawnargs.includes(path.join(build, 'station.exe')));
      if (station) await stopStation(station);
      await stopAll(children.filter((c) => c !== station));
      if (saved) fs.writeFileSync(ini, saved); else fs.rmSync(ini, { force: true });
    }
  },

  // A browser leaves port 80 out of Host.
  async port_80() {
    const driver = stationDriver(build, process.env.TARN_SOURCE, 80);
    const station = await driver.startStation();
    let browser;
    try {
      let page;
      ({ browser, page } = await driver.openPanel());
      check(page.url() === 'http://127.0.0.1/', `the panel on port 80 opens as ${page.url()}`);
      await page.click('button[data-cmd="load 0.352"]');
      await waitText(page, '#s-load', '0.3520');
      check(page.problems.length === 0, 'and is driven without errors: ' + page.problems.join('; '));
    } finally {
      if (browser) await browser.close();
      await driver.stopStation(station);
    }
  },
};

async function main() {
  const name = process.argv[2];
  if (alone[name]) return alone[name]();
  if (!cases[name]) {
    console.error(`usage: node station_test.js CASE (one of: ${[...Object.keys(cases), ...Object.keys(alone)].join(', ')})`);
    process.exit(2);
  }
  const context = { station: await startStation() };
  let browser;
  try {
    ({ browser, page: context.page } = await openPanel());
    await cases[name](context);
    check(context.page.problems.length === 0,
      'no console errors and nothing fetched from elsewhere' +
      (context.page.problems.length ? ':\n  ' + context.page.problems.join('\n  ') : ''));
  } finally {
    if (browser) await browser.close();
    await stopStation(context.station);
  }
}

main().then(() => { console.log('passed'); process.exit(0); },
  (err) => { console.error(err.stack || String(err)); process.exit(1); });
