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
const { prefix, WAIT, host, startStation, stopStation, openPanel } =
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

async function main() {
  const name = process.argv[2];
  if (!cases[name]) {
    console.error(`usage: node station_test.js CASE (one of: ${Object.keys(cases).join(', ')})`);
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
