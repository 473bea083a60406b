// The station panel: follows /events and sends the operator's scale
// commands to /api/scale. Plain DOM, no libraries.
'use strict';

const $ = (id) => document.getElementById(id);
const TRAFFIC_SHOWN = 300;
let stream = null;

function setText(id, text) { $(id).textContent = text; }

function badge(id, text, kind) {
  const el = $(id);
  el.textContent = text;
  el.className = 'badge' + (kind ? ' ' + kind : '');
}

function showDisplay(d) {
  $('vfd').dataset.form = d.formShown ? 'shown' : 'hidden';
  setText('d-form', d.formShown ? 'shown' : 'hidden');
  setText('d-product', d.hasProduct ? d.productText : '');
  setText('d-amount', d.hasProduct ? d.amount : '');
  setText('d-product-codes', d.hasProduct
    ? `${d.shortText} · codes ${d.firstCode} / ${d.secondCode} · number ${d.number}` : '');
  setText('d-text', d.hasText ? d.text : '');
  setText('d-text-codes', d.hasText
    ? `numbers ${d.firstNumber} / ${d.secondNumber} · size ${d.textSize}` : '');
  for (let i = 0; i < 3; i++) setText('d-bal-' + i, d.hasBalance ? d.balance[i] : '');
  setText('d-commands', d.commands);
}

const kg = (value) => Number(value).toFixed(4);

function showScale(s) {
  setText('s-net', s.over ? '┏━┓ over' : s.under ? '┗━┛ under' : kg(s.net));
  badge('s-stable', s.stable ? 'stable'
    : s.settlingRequests > 0 ? `settling (${s.settlingRequests})` : 'unstable', s.stable ? 'on' : 'warn');
  badge('s-zero', s.atZero ? 'at zero' : 'off zero', s.atZero ? 'on' : '');
  badge('s-tare', s.tareInEffect ? 'tare ' + kg(s.tare) : 'no tare', s.tareInEffect ? 'on' : '');
  badge('s-range', s.over ? 'over range' : s.under ? 'under range' : 'in range',
    s.over || s.under ? 'bad' : '');
  setText('s-gross', kg(s.gross));
  setText('s-tare-value', kg(s.tare));
  setText('s-load', kg(s.load));
  setText('s-zero-offset', kg(s.zeroOffset));
  setText('s-resolution', String(s.resolution));
  setText('s-step', kg(s.step));
  setText('s-requests', String(s.requests));
  setText('s-fault', s.fault || 'answered');
  $('scale-panel').dataset.fault = s.fault;
  document.querySelectorAll('button.fault').forEach((b) =>
    b.classList.toggle('armed', b.dataset.fault === s.fault));
  const input = $('load');
  if (document.activeElement !== input) input.value = kg(s.load);
  $('scale-panel').dataset.load = kg(s.load);
}

function showReceipts(r) {
  setText('receipt-count', String(r.count));
  const panel = $('receipt-panel');
  panel.dataset.hasReceipt = r.names.length ? '1' : '0';
  const latest = r.names[0] || '';
  if (panel.dataset.latest !== latest) {
    panel.dataset.latest = latest;
    $('receipt-frame').src = latest ? '/receipts/' + encodeURIComponent(latest) : 'about:blank';
  }
  layoutPaper();
  const list = $('receipts');
  list.replaceChildren(...r.names.map((name) => {
    const li = document.createElement('li');
    const a = document.createElement('a');
    a.href = '/receipts/' + encodeURIComponent(name);
    a.target = '_blank';
    a.textContent = name;
    const txt = document.createElement('a');
    txt.href = '/receipts/' + encodeURIComponent(name.replace(/\.html$/, '.txt'));
    txt.target = '_blank';
    txt.textContent = 'text';
    li.append(a, ' · ', txt);
    return li;
  }));
}

// The receipt's page is drawn at its own size in the frame, which is then
// scaled: to the width of the view ("fit", never above 100 %), or by the
// operator's zoom.
let zoom = null;  // null: fit
let shownZoom = 1;
const ZOOM_STEP = 1.25;

function layoutPaper() {
  const frame = $('receipt-frame');
  const doc = frame.contentDocument;
  if ($('receipt-panel').dataset.hasReceipt !== '1' || !doc || !doc.body) {
    setText('zoom-level', '');
    return;
  }
  // Measured in a frame too small for it: what overflows is the page's own
  // size, but for the margin at its right.
  frame.style.width = frame.style.height = '1px';
  const body = getComputedStyle(doc.body);
  const width = doc.documentElement.scrollWidth + parseFloat(body.paddingRight) +
    parseFloat(body.marginRight);
  const height = doc.documentElement.scrollHeight;
  const view = $('paper-view');
  const room = view.clientWidth - parseFloat(getComputedStyle(view).paddingLeft) * 2;
  shownZoom = zoom === null ? Math.min(1, room / width) : zoom;
  frame.style.width = width + 'px';
  frame.style.height = height + 'px';
  frame.style.transform = `scale(${shownZoom})`;
  $('paper-size').style.width = width * shownZoom + 'px';
  $('paper-size').style.height = height * shownZoom + 'px';
  setText('zoom-level', Math.round(shownZoom * 100) + ' %' + (zoom === null ? ' (fit)' : ''));
}

function setZoom(value) {
  zoom = value === null ? null : Math.min(4, Math.max(0.2, value));
  layoutPaper();
}

function showDrawer(d) {
  setText('drawer-count', String(d.count));
  $('drawer-panel').dataset.kicks = d.count ? '1' : '0';
  $('drawer').replaceChildren(...d.kicks.map((line) => {
    const li = document.createElement('li');
    li.textContent = line;
    return li;
  }));
}

// With real devices: the latest lines each service exchanged with its device.
function showDevices(d) {
  $('devices-panel').hidden = false;
  for (const [id, lines] of [['dev-scale', d.scale], ['dev-display', d.display]]) {
    $(id).replaceChildren(...lines.map((line) => {
      const li = document.createElement('li');
      li.textContent = line;
      return li;
    }));
  }
}

function cell(cls, text) {
  const span = document.createElement('span');
  span.className = cls;
  span.textContent = text;
  return span;
}

function rawText(t) {
  if (t.service === 'display') return 'command: ' + t.request;
  let text = 'request: ' + t.request;
  if (t.stray) text += '\nstray:   ' + t.stray;
  text += '\nreply:   ' + (t.reply || '(none)');
  return text;
}

function addTraffic(t) {
  const li = document.createElement('li');
  li.dataset.service = t.service;
  li.dataset.command = t.command;
  li.dataset.fault = t.fault || '';
  if (t.fault || t.ok === false) li.classList.add('fault-row');
  const what = t.service === 'scale' && t.number ? `#${t.number} ${t.cmd || ''}` : '';
  const status = t.status >= 0 ? ` [status ${t.status}]` : '';
  const detail = [t.fields, t.note + status].filter(Boolean).join(' — ');
  const toggle = document.createElement('button');
  toggle.type = 'button';
  toggle.className = 'raw-toggle';
  toggle.textContent = 'bytes';
  toggle.addEventListener('click', () => {
    const open = li.querySelector('.raw');
    if (open) { open.remove(); return; }
    const pre = document.createElement('pre');
    pre.className = 'raw';
    pre.textContent = rawText(t);
    li.append(pre);
  });
  li.append(cell('time', t.time), cell('svc', t.service + ' ' + what),
    cell('cmd', t.command), cell('detail', detail), toggle);
  const list = $('traffic');
  list.prepend(li);
  while (list.children.length > TRAFFIC_SHOWN) list.lastElementChild.remove();
}

const handlers = {
  reset: () => $('traffic').replaceChildren(),
  scale: showScale,
  display: showDisplay,
  receipts: showReceipts,
  drawer: showDrawer,
  devices: showDevices,
  traffic: addTraffic,
};

function setConnection(state, text) {
  const el = $('conn');
  el.dataset.state = state;
  el.textContent = text;
}

// EventSource tries again by itself after a broken stream; when it gives up
// (an answer that is no event stream), a new one is made a second later.
function connect() {
  stream = new EventSource('/events');
  stream.onopen = () => setConnection('live', 'live');
  stream.onerror = () => {
    setConnection('offline', 'station not reachable, trying again…');
    if (stream.readyState === EventSource.CLOSED) {
      stream = null;
      setTimeout(connect, 1000);
    }
  };
  for (const [kind, handle] of Object.entries(handlers))
    stream.addEventListener(kind, (e) => handle(JSON.parse(e.data)));
}

async function scaleCommand(line) {
  try {
    const res = await fetch('/api/scale', {
      method: 'POST', headers: { 'X-Station-Panel': '1', 'Content-Type': 'text/plain' }, body: line,
    });
    const answer = await res.json();
    setText('s-message', `${line}: ${answer.message}`);
  } catch (err) {
    setText('s-message', `${line}: the station did not answer`);
  }
}

document.querySelectorAll('button[data-cmd]').forEach((b) =>
  b.addEventListener('click', () => scaleCommand(b.dataset.cmd)));
// The load as typed goes to the station, which refuses what no scale can
// carry; an empty field or one that is no number sends nothing.
$('load-form').addEventListener('submit', (e) => {
  e.preventDefault();
  const input = $('load');
  const typed = input.value.trim();
  if (typed === '' || input.validity.badInput || !Number.isFinite(Number(typed))) {
    setText('s-message', 'load: enter the load in kg, such as 0.352');
    return;
  }
  scaleCommand('load ' + typed);
  input.blur();
});
$('receipt-frame').addEventListener('load', layoutPaper);
new ResizeObserver(() => { if (zoom === null) layoutPaper(); }).observe($('paper-view'));
$('zoom-in').addEventListener('click', () => setZoom(shownZoom * ZOOM_STEP));
$('zoom-out').addEventListener('click', () => setZoom(shownZoom / ZOOM_STEP));
$('zoom-fit').addEventListener('click', () => setZoom(null));
connect();
