// The picture of the station panel in docs/station.md, during the demo sale:
//   node companions/station/screenshot.js BUILD_DIR [OUT.png]
// Starts station.exe on the demo's scale scenario, runs the sample host
// examples/checkout.c against it and takes the picture when the sale opens
// the drawer. Run it in a network namespace of its own, as the tests run:
//   unshare -n bash -c 'ip link set lo up; node companions/station/screenshot.js build'
'use strict';

const fs = require('fs');
const path = require('path');
const { stationDriver } = require('./driver.js');

async function main() {
  const source = path.resolve(__dirname, '..', '..');
  const build = path.resolve(process.argv[2] || path.join(source, 'build'));
  const out = path.resolve(process.argv[3] || path.join(source, 'docs', 'station-panel.png'));
  const { prefix, WAIT, wine, startStation, stopStation, openPanel } = stationDriver(build, source);
  const quelvane = path.join(prefix, 'drive_c', 'Quelvane');
  fs.mkdirSync(quelvane, { recursive: true });
  for (const p of ['SpoolOut.exe', 'DrawerKick.exe'])
    fs.copyFileSync(path.join(build, p), path.join(quelvane, p));

  const scenario = 'Z:' + path.join(source, 'companions', 'checkout.scale').replace(/\//g, '\\');
  const station = await startStation(['--script', scenario]);
  let browser;
  try {
    let page;
    ({ browser, page } = await openPanel());
    await page.setViewport({ width: 1400, height: 1000 });
    const kicks = Number(await page.$eval('#drawer-count', (el) => el.textContent));
    const sale = wine('checkout');
    await page.waitForFunction((n) => Number(document.getElementById('drawer-count').textContent) > n,
      WAIT, kicks);
    // The receipt preview loads in its frame after the list has changed.
    const frame = await (await page.$('#receipt-frame')).contentFrame();
    await frame.waitForFunction(() => document.body && document.body.textContent.trim() !== '', WAIT);
    fs.mkdirSync(path.dirname(out), { recursive: true });
    await page.screenshot({ path: out, fullPage: true });
    const code = await sale.done;
    console.log(sale.output.replace(/\r/g, '').trimEnd());
    console.log(`screenshot: ${out} (the sale exited with ${code})`);
    if (code !== 0) process.exitCode = 1;
  } finally {
    if (browser) await browser.close();
    await stopStation(station);
  }
}

main().catch((err) => { console.error(err.stack || String(err)); process.exit(1); });
