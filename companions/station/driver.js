// Runs the station and its panel from Node.js: Windows programs in the build
// tree's Wine prefix, station.exe until its panel answers, and Debian's
// Chromium (headless) on the panel through puppeteer-core. Used by the
// browser tests and by the panel's screenshot in docs/station.md.
'use strict';

const { spawn } = require('child_process');
const http = require('http');
const path = require('path');
const puppeteer = require('puppeteer-core');

// build: the build tree; source: the source tree (for cmake/wine-run).
function stationDriver(build, source, port = 8700) {
  const prefix = path.join(build, 'wine');
  const URL = `http://127.0.0.1:${port}/`;
  const WAIT = { timeout: 20000 };
  function wine(program, args = []) {
    const child = spawn(path.join(source, 'cmake', 'wine-run'),
      [prefix, path.join(build, program + '.exe'), ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    child.output = '';
    child.stdout.on('data', (d) => { child.output += d; });
    child.stderr.on('data', (d) => { child.output += d; });
    child.done = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    return child;
  }

  async function host(program, ...args) {
    const child = wine(program, args);
    const code = await child.done;
    const out = child.output.replace(/\r/g, '');
    console.log(`$ ${program} ${args.join(' ')}\n${out.trimEnd()}`);
    return { code, out };
  }

  function panelAnswers() {
    return new Promise((resolve) => {
      const req = http.get(URL, (res) => { res.resume(); resolve(res.statusCode === 200); });
      req.on('error', () => resolve(false));
      req.setTimeout(1000, () => { req.destroy(); resolve(false); });
    });
  }

  // A program (station.exe, a service) as the very process that is started,
  // so that killing it stops the program: cmake/wine-run waits on its program
  // in a shell of its own, which a kill would end and leave the program running.
  function program(name, args) {
    const script = 'source "$1/cmake/wine-env.sh"; wine_env "$2"; wine_start_server; shift 2; ' +
      'exec "$tarn_wine" "$@"';
    const child = spawn('bash', ['-c', script, name, source, prefix,
      path.join(build, name + '.exe'), ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    child.output = '';
    child.stdout.on('data', (d) => { child.output += d; });
    child.stderr.on('data', (d) => { child.output += d; });
    child.done = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    return child;
  }

  async function startStation(extra = []) {
    // 64-bit Wine now and then fails to start a process before any of its
    // code runs; such a start is made again (as cmake/wine-env.sh's wine_run does).
    for (let attempt = 1; attempt <= 5; attempt++) {
      const station = program('station', ['--port', String(port), ...extra]);
      for (let i = 0; i < 300; i++) {
        if (await panelAnswers()) return station;
        if (station.exitCode !== null) break;
        await new Promise((r) => setTimeout(r, 100));
      }
      if (!/failed to map the shared user data/.test(station.output) || station.exitCode === null) {
        await stopStation(station);
        throw new Error('station.exe did not serve the panel:\n' + station.output);
      }
    }
    throw new Error('Wine could not start station.exe');
  }

  async function stopStation(station) {
    if (station.exitCode === null) {
      station.kill('SIGKILL');
      await station.done;
    }
    // The wineserver closes the dead program's sockets soon after.
    for (let i = 0; await panelAnswers(); i++) {
      if (i === 50) throw new Error('the panel still answers after station.exe was stopped');
      await new Promise((r) => setTimeout(r, 100));
    }
  }


  // ready: what the page shows once it has the station's first state.
  async function openPanel(ready = ['#scale-panel[data-load]', '#receipt-panel[data-has-receipt]',
    '#drawer-panel[data-kicks]']) {
    const args = ['--headless=new', '--disable-gpu'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', args });
    const page = await browser.newPage();
    page.problems = [];
    page.on('console', (m) => { if (m.type() === 'error') page.problems.push('console: ' + m.text()); });
    page.on('pageerror', (e) => page.problems.push('page error: ' + e.message));
    page.on('request', (r) => {
      if (!/^(http:\/\/127\.0\.0\.1(:\d+)?\/|data:|about:)/.test(r.url()))
        page.problems.push('request outside the station: ' + r.url());
    });
    await page.goto(URL, { waitUntil: 'load' });
    await page.waitForSelector('#conn[data-state="live"]', WAIT);
    // The stream opens before its first events: wait until the page shows
    // the station's state, which the cases read before they act.
    await page.waitForFunction((selectors) =>
      selectors.every((s) => document.querySelector(s)), WAIT, ready);
    return { browser, page };
  }

  return { prefix, URL, WAIT, wine, host, program, startStation, stopStation, openPanel };
}

module.exports = { stationDriver };
