// The inspector page: opens a blob, shows its header, records, bytes and
// values, compares it with another as `mknt diff` does, and downloads the
// JSON document `mknt json` writes.  Every answer about the bytes comes from the library (the ox-mkn
// package over the module embedded in this page); nothing is sent anywhere.
// The key stays in the page's memory: never in the URL, a field's visible
// text or the bytes downloaded.
(async () => {
  const M = window.OxMkn;
  await M.init(M.embeddedModule());

  const $ = (id) => document.getElementById(id);
  const PAGE_ROWS = 200;
  const VALUES_SHOWN = 256; // values printed; the CSV holds them all
  const LINE_PX = 16; // the hex view's line height (style.css)
  const MAX_SPACE_PX = 8_000_000; // below the tallest element a browser lays out
  const PLOT_W = 480, PLOT_H = 160, PLOT_LEFT = 64, PLOT_BOTTOM = 18;
  const state = {
    bytes: null, name: '', container: null, blob: null, inspection: null, names: null, key: null,
    selected: -1, page: 0, view: null, other: null, otherName: '', hexFirst: 0,
  };

  const hex2 = (v) => v.toString(16).padStart(2, '0');
  const hex8 = (v) => '0x' + (v >>> 0).toString(16).padStart(8, '0');
  const formatName = (f) => M.formatName(f); // the library's table: "20" for an id without a name
  const sectionOf = (r) => (r.isFiller ? 'filler' : r.section == null ? '' : String(r.section));
  const RULES = ['no sum', 'the byte sum', 'the word sum', 'both sums'];
  const BLOB_FIELDS = ['magic', 'size', 'version1', 'version2', 'flags', 'checksum'];
  const RECORD_FIELDS = [[0, 4, 'size'], [4, 5, 'format'], [5, 6, 'key id'], [6, 8, 'name id']];

  for (const name of Object.keys(M.Format)) $('filter-format').add(new Option(name, String(M.Format[name])));

  function setStatus(text) {
    $('status').textContent = text;
  }

  function download(data, filename, type) {
    // A blob: URL of the page's own memory; nothing is sent anywhere.
    const url = URL.createObjectURL(new window.Blob([data], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = filename;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10_000);
  }
  const baseName = () => state.name.replace(/\.[^.]*$/, '').replace(/[^\w.-]+/g, '_') || 'blob';

  // container: the file the bytes were cut from, when they are one of the
  // blobs inside it.
  function open(bytes, name, container = null) {
    state.bytes = bytes;
    state.name = name;
    state.container = container;
    state.selected = -1;
    state.page = 0;
    // A new blob starts unfiltered.
    $('filter-name').value = $('filter-format').value = $('filter-section').value = $('goto-status').textContent = '';
    render();
    const wanted = /(?:^#|&)record=(\d+)/.exec(location.hash);
    if (state.blob && wanted && Number(wanted[1]) >= 1 && Number(wanted[1]) <= state.blob.length) select(Number(wanted[1]) - 1);
  }

  // A blob whose only fault is its checksum: shown, under a warning, as the
  // library reads it when told not to verify the sum.
  function openBlob() {
    const options = { names: state.names, key: state.key };
    try {
      return { blob: new M.Blob(state.bytes, options) };
    } catch (e) {
      if (!(e instanceof M.MknError)) throw e;
      // The library opens such a blob when told not to verify the sum, and
      // only such a blob: any other fault still refuses it.
      try {
        return { blob: new M.Blob(state.bytes, { ...options, verifyChecksum: false }), warning: e };
      } catch (again) {
        if (!(again instanceof M.MknError)) throw again;
        return { error: e };
      }
    }
  }

  function render() {
    state.blob?.close();
    state.blob = null;
    state.inspection = null;
    $('problem').hidden = true;
    $('blobs-inside').hidden = true;
    $('blobs-inside').textContent = '';
    $('records').tBodies[0].textContent = '';
    for (const p of document.querySelectorAll('.pager')) p.hidden = true;
    $('find').hidden = true;
    renderValues(null);
    $('hex').textContent = '';
    $('hex-legend').textContent = '';
    $('header-line').textContent = '';
    $('json-download').disabled = true;
    $('comparison').hidden = true;
    if (!state.bytes) return;
    setStatus(`${state.name}: ${state.bytes.length} bytes`);
    const { blob, error, warning } = openBlob();
    if (state.container) {
      const back = document.createElement('button');
      back.textContent = `Back to ${state.container.name}`;
      back.addEventListener('click', () => open(state.container.bytes, state.container.name));
      $('blobs-inside').append(back);
      $('blobs-inside').hidden = false;
    }
    if (!blob) {
      // The library's words for the problem, with its numbers (the line mknt check prints).
      state.inspection = M.inspect(state.bytes);
      $('problem').hidden = false;
      $('problem').textContent = `${error.detail ?? error.message} (${error.resultName})`;
      listBlobsInside();
      resetHex();
      showHex(state.inspection.problem > 2 ? state.inspection.problemOffset : 0);
      return;
    }
    state.blob = blob;
    if (warning) {
      state.inspection = M.inspect(state.bytes); // the checksum word marked in the hex view
      $('problem').hidden = false;
      $('problem').textContent = `${warning.detail ?? warning.message} (${warning.resultName}); the records are shown as they read`;
    }
    const h = blob.header;
    const rule = blob.inspection.checksumRule;
    $('header-line').textContent =
      `size ${h.size}, checksum ${hex8(h.checksum)} (${rule ? `holds by ${RULES[rule]}` : 'holds by neither sum'}), ${blob.byteOrder} byte order, flags ${hex8(h.flags)}, ` +
      `version ${hex8(h.version1)} ${hex8(h.version2)}, ${blob.length} records`;
    $('json-download').disabled = false;
    $('find').hidden = blob.length === 0;
    applyFilter(false);
    resetHex();
    // A new key, names header or blob to compare with keeps the record selected.
    select(state.selected < blob.length ? state.selected : -1);
    renderComparison();
  }

  // Offsets of the valid blobs inside bytes that are none, each a button
  // that opens that blob.
  function listBlobsInside() {
    const inside = M.findBlobs(state.bytes);
    if (!inside.length) return;
    const nav = $('blobs-inside');
    const SHOWN = 100;
    nav.append(`${inside.length} valid blob${inside.length > 1 ? 's' : ''} inside: `);
    for (const b of inside.slice(0, SHOWN)) {
      const button = document.createElement('button');
      button.textContent = `offset ${b.offset}`;
      button.title = `${b.size} bytes, ${b.recordCount} records, ${b.byteOrder} byte order`;
      button.dataset.offset = b.offset;
      const container = { bytes: state.bytes, name: state.name };
      button.addEventListener('click', () => open(container.bytes.subarray(b.offset, b.offset + b.size), `${container.name} at ${b.offset}`, container));
      nav.append(button, ' ');
    }
    if (inside.length > SHOWN) nav.append(`and ${inside.length - SHOWN} more`);
    nav.hidden = false;
  }

  // The opened blob against the one to compare with, as `mknt diff --names`
  // prints it (the library writes the text); either is compared as the
  // host-order copy the library opens.  A checksum that holds by neither
  // rule is compared all the same, under the library's words for it.
  function renderComparison() {
    if (!state.other || !state.blob) return;
    $('comparison').hidden = false;
    $('diff-warning').hidden = true;
    try {
      const opened = M.openBytes(state.other, state.key);
      if (opened.inspection.problem !== 0) {
        $('diff-warning').hidden = false;
        $('diff-warning').textContent = `${state.otherName}: ${M.problemMessage(state.other)}`;
      }
      const other = opened.bytes;
      const report = M.diff(state.blob, other, { key: state.key });
      $('diff-title').textContent = `${state.name} against ${state.otherName}: ${report.equal ? 'equal' : `${report.header.length + report.records.length} differences`}`;
      $('diff').textContent = M.diffText(state.blob, other, { key: state.key, names: state.names });
    } catch (e) {
      if (!(e instanceof M.MknError)) throw e;
      $('diff-title').textContent = `${state.otherName}: no blob to compare with (${e.detail ?? e.resultName})`;
      $('diff').textContent = '';
    }
  }

  // The records the filters let through, as indices (null: all of them).
  function applyFilter(keepSelection = true) {
    const records = state.blob.records;
    const name = $('filter-name').value.trim().toLowerCase();
    const format = $('filter-format').value;
    const section = $('filter-section').value;
    if (!name && !format && !section) {
      state.view = null;
    } else {
      const f = Number(format);
      const view = [];
      for (let i = 0; i < records.length; i++) {
        const r = records[i];
        if (format && r.format !== f) continue;
        if (section && sectionOf(r) !== section) continue;
        if (name && !(r.name ?? '').toLowerCase().includes(name) && String(r.nameId) !== name) continue;
        view.push(i);
      }
      state.view = view;
    }
    state.page = 0;
    if (keepSelection && state.selected >= 0 && positionOf(state.selected) >= 0) state.page = Math.floor(positionOf(state.selected) / PAGE_ROWS);
    renderTable();
  }
  const viewLength = () => (state.view ? state.view.length : state.blob.records.length);
  const indexAt = (position) => (state.view ? state.view[position] : position);
  function positionOf(index) {
    if (!state.view) return index;
    let lo = 0, hi = state.view.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (state.view[mid] < index) lo = mid + 1;
      else if (state.view[mid] > index) hi = mid - 1;
      else return mid;
    }
    return -1;
  }

  function renderTable() {
    const body = $('records').tBodies[0];
    body.textContent = '';
    const records = state.blob.records;
    const n = viewLength();
    const pages = Math.max(1, Math.ceil(n / PAGE_ROWS));
    state.page = Math.max(0, Math.min(state.page, pages - 1));
    const first = state.page * PAGE_ROWS;
    const focusable = positionOf(state.selected) >= first && positionOf(state.selected) < first + PAGE_ROWS ? state.selected : indexAt(first);
    for (let p = first; p < Math.min(n, first + PAGE_ROWS); p++) {
      const i = indexAt(p);
      const r = records[i];
      const tr = body.insertRow();
      tr.dataset.index = i;
      tr.tabIndex = i === focusable ? 0 : -1;
      tr.setAttribute('aria-label', `record ${i + 1}`);
      // The section and the filler as the library names them.
      for (const v of [r.offset, r.size, formatName(r.format), r.keyId, r.nameId, r.name ?? '', r.count, sectionOf(r)]) tr.insertCell().textContent = v;
      if (i === state.selected) {
        tr.className = 'selected';
        tr.setAttribute('aria-selected', 'true');
      }
    }
    const text = `records ${n ? first + 1 : 0}–${Math.min(n, first + PAGE_ROWS)} of ${n}` +
      (state.view ? ` (filtered from ${records.length})` : '') + (pages > 1 ? `, page ${state.page + 1} of ${pages}` : '');
    for (const pager of document.querySelectorAll('.pager')) {
      pager.hidden = false;
      pager.querySelector('.page').textContent = text;
      for (const b of pager.querySelectorAll('button')) {
        b.disabled = (b.dataset.go === 'first' || b.dataset.go === 'prev') ? state.page === 0 : state.page >= pages - 1;
      }
    }
  }

  function select(index, { focus = false } = {}) {
    state.selected = index;
    const records = state.blob?.records ?? [];
    const r = records[index];
    if (r) {
      if (positionOf(index) < 0) { // a record the filters hide: the filters go
        $('filter-name').value = $('filter-format').value = $('filter-section').value = '';
        state.view = null;
      }
      state.page = Math.floor(positionOf(index) / PAGE_ROWS);
      // The record, never the key: a link to the selection.
      history.replaceState(null, '', `#record=${index + 1}`);
    }
    renderTable();
    if (r && focus) $('records').tBodies[0].querySelector('tr.selected')?.focus();
    showHex(r ? r.offset : 0);
    renderValues(r);
  }

  // The hex view: the whole file in a scrolling box, of which only the lines
  // on screen are built; the blob header's fields, the selected record's
  // header and payload and the byte where the library found the blob broken
  // each in their own shade, with the ASCII text beside.
  function resetHex() {
    const lines = Math.ceil((state.bytes?.length ?? 0) / 16);
    $('hex-space').style.height = `${Math.min(lines * LINE_PX, MAX_SPACE_PX)}px`;
    $('hex-scroll').scrollTop = 0;
    state.hexFirst = -1;
  }
  function hexLineCount() {
    return Math.ceil(state.bytes.length / 16);
  }
  // The first line shown for a scroll position, and back: in proportion,
  // so that the box's last position shows the file's last line whatever
  // the box's height.
  // Lines of the hex view on screen: as many as its box's largest height
  // holds (style.css; the box is shorter for a short file).
  const hexLines = () => Math.max(4, Math.floor((parseFloat(getComputedStyle($('hex-scroll')).maxHeight) - 4) / LINE_PX));
  const hexRange = () => Math.max(0, hexLineCount() - hexLines());
  const hexTravel = () => Math.max(1, $('hex-space').offsetHeight - $('hex-scroll').clientHeight);
  const lineOfScroll = (top) => Math.min(hexRange(), Math.round((top / hexTravel()) * hexRange()));
  const scrollOfLine = (line) => (hexRange() ? (line / hexRange()) * hexTravel() : 0);
  function showHex(offset) {
    if (!state.bytes) return;
    const line = Math.max(0, Math.min(Math.floor(offset / 16) - 2, hexLineCount() - hexLines()));
    $('hex-scroll').scrollTop = scrollOfLine(line);
    drawHex(line);
  }
  function shadeOf(i, record, bad) {
    if (bad && i >= bad[0] && i < bad[1]) return 'bad';
    if (record && i >= record.offset && i < record.offset + record.size) return i < record.offset + 8 ? 'h' : 'p';
    return i < 24 ? 'b' : '';
  }
  function drawHex(first) {
    state.hexFirst = first;
    const bytes = state.bytes;
    const record = state.blob?.records[state.selected];
    const insp = state.inspection;
    // The broken place: the header word or the record header the library names.
    const bad = insp && insp.problem > 2 ? [insp.problemOffset, insp.problemOffset + (insp.problemOffset < 24 ? 4 : 8)] : null;
    const pre = $('hex');
    const out = document.createDocumentFragment();
    const end = Math.min(bytes.length, (first + hexLines()) * 16);
    for (let line = first * 16; line < end; line += 16) {
      out.append(line.toString(16).padStart(8, '0') + '  ');
      let text = '';
      for (let i = line; i < line + 16; i++) {
        if (i >= bytes.length) {
          out.append('   ');
          continue;
        }
        const span = document.createElement('span');
        span.textContent = hex2(bytes[i]);
        span.dataset.offset = i;
        const shade = shadeOf(i, record, bad);
        if (shade) span.className = shade;
        if (i < 24) span.title = `blob header: ${BLOB_FIELDS[i >> 2]}`;
        else if (record && shade === 'h') span.title = `record header: ${RECORD_FIELDS.find(([a, b]) => i - record.offset >= a && i - record.offset < b)[2]}`;
        if (shade === 'bad') span.title = `the library finds the blob broken here: ${$('problem').textContent}`;
        out.append(span, ' ');
        text += bytes[i] >= 0x20 && bytes[i] < 0x7f ? String.fromCharCode(bytes[i]) : '.';
      }
      const ascii = document.createElement('span');
      ascii.className = 'ascii';
      ascii.textContent = ` ${text}`;
      out.append(ascii, '\n');
    }
    pre.textContent = '';
    pre.append(out);
    const legend = [];
    if (record) {
      const d = new DataView(bytes.buffer, bytes.byteOffset + record.offset, 8);
      legend.push(`record ${state.selected + 1} at ${record.offset}: header ${record.offset}–${record.offset + 7} ` +
        `(size ${record.size}, format ${formatName(record.format)}, key id ${d.getUint8(5)}, name id ${record.nameId}), ` +
        `payload ${record.offset + 8}–${record.offset + record.size - 1}`);
    }
    if (bad) legend.push(`broken at ${insp.problemOffset}`);
    legend.push('blob header 0–23: magic, size, version1, version2, flags, checksum');
    $('hex-legend').textContent = legend.join(' · ');
  }

  function renderValues(r) {
    const out = $('values');
    const plot = $('plot');
    out.textContent = '';
    plot.textContent = '';
    $('exports').hidden = !r;
    state.values = null;
    if (!r) return;
    let values;
    try {
      values = r.values(null, { asFloat: M.formatInfo(r.format).kind === M.Kind.fixed });
    } catch (e) {
      if (!(e instanceof M.MknError)) throw e;
      out.textContent = e.message;
      $('exports').hidden = true;
      return;
    }
    state.values = values;
    const label = `${r.name ?? r.nameId} (${formatName(r.format)}, ${r.count} elements)`;
    if (r.format === M.Format.char) {
      out.textContent = `${label}: "${new TextDecoder().decode(values)}"`;
      return;
    }
    const shown = Array.from(values.subarray(0, VALUES_SHOWN)).join(' ');
    out.textContent = `${label}: ${shown}${values.length > VALUES_SHOWN ? ` … and ${values.length - VALUES_SHOWN} more (all of them in the CSV)` : ''}`;
    if (values.length > 1) plotValues(plot, values);
  }

  const svg = (tag, attributes = {}, text = null) => {
    const e = document.createElementNS('http://www.w3.org/2000/svg', tag);
    for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, v);
    if (text != null) e.textContent = text;
    return e;
  };
  const short = (v) => (Number.isInteger(v) && Math.abs(v) < 1e9 ? String(v) : Number(v).toPrecision(5));

  // A line of the values, decimated to the smallest and largest of each
  // pixel column (so a spike in a million values still shows), with its
  // scale on two axes and the value under the pointer.  NaN and the
  // infinities are left out, and counted.
  function plotValues(into, values) {
    const n = values.length, w = PLOT_W - PLOT_LEFT, h = PLOT_H - PLOT_BOTTOM;
    const columns = Math.min(n, w);
    const lows = new Float64Array(columns).fill(Infinity), highs = new Float64Array(columns).fill(-Infinity);
    let lo = Infinity, hi = -Infinity, odd = 0;
    for (let i = 0; i < n; i++) {
      const v = Number(values[i]);
      if (!Number.isFinite(v)) {
        odd++;
        continue;
      }
      const c = Math.floor((i * columns) / n);
      if (v < lows[c]) lows[c] = v;
      if (v > highs[c]) highs[c] = v;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    if (lo > hi) {
      into.append(`no finite value to plot (${odd} NaN or infinite)`);
      return;
    }
    const span = hi - lo || 1;
    const x = (c) => (PLOT_LEFT + (columns === 1 ? 0 : (c / (columns - 1)) * (w - 1))).toFixed(1);
    const y = (v) => (h - ((v - lo) / span) * (h - 2) - 1).toFixed(1);
    const s = svg('svg', { width: PLOT_W, height: PLOT_H, viewBox: `0 0 ${PLOT_W} ${PLOT_H}`, role: 'img', 'aria-label': `plot of ${n} values from ${short(lo)} to ${short(hi)}` });
    s.append(svg('line', { class: 'axis', x1: PLOT_LEFT, y1: 0, x2: PLOT_LEFT, y2: h }), svg('line', { class: 'axis', x1: PLOT_LEFT, y1: h, x2: PLOT_W, y2: h }));
    s.append(svg('text', { x: PLOT_LEFT - 4, y: 10, 'text-anchor': 'end' }, short(hi)), svg('text', { x: PLOT_LEFT - 4, y: h, 'text-anchor': 'end' }, short(lo)));
    s.append(svg('text', { x: PLOT_LEFT, y: PLOT_H - 4 }, '0'), svg('text', { x: PLOT_W, y: PLOT_H - 4, 'text-anchor': 'end' }, `index ${n - 1}`));
    // A column without a finite value breaks the line.
    let points = [];
    const flush = () => {
      if (points.length) s.append(svg('polyline', { points: points.join(' ') }));
      points = [];
    };
    for (let c = 0; c < columns; c++) {
      if (lows[c] > highs[c]) {
        flush();
        continue;
      }
      points.push(`${x(c)},${y(lows[c])}`);
      if (highs[c] !== lows[c]) points.push(`${x(c)},${y(highs[c])}`);
    }
    flush();
    const marker = svg('line', { class: 'marker', x1: -1, y1: 0, x2: -1, y2: h });
    const readout = svg('text', { class: 'readout', x: PLOT_LEFT + 4, y: 12 }, '');
    s.append(marker, readout);
    s.addEventListener('pointermove', (e) => {
      const box = s.getBoundingClientRect();
      const px = ((e.clientX - box.left) / box.width) * PLOT_W;
      const i = Math.max(0, Math.min(n - 1, Math.round(((px - PLOT_LEFT) / (w - 1)) * (n - 1))));
      marker.setAttribute('x1', px);
      marker.setAttribute('x2', px);
      readout.textContent = `[${i}] ${values[i]}`;
    });
    into.append(s);
    if (odd) into.append(Object.assign(document.createElement('p'), { className: 'note', textContent: `${odd} NaN or infinite value${odd > 1 ? 's' : ''} not plotted` }));
  }

  function recordAt(offset) {
    const records = state.blob?.records ?? [];
    let lo = 0, hi = records.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const r = records[mid];
      if (offset < r.offset) hi = mid - 1;
      else if (offset >= r.offset + r.size) lo = mid + 1;
      else return mid;
    }
    return -1;
  }

  // Go to: "#12" or "12" a record's number, "0x26" or "@38" an offset
  // (the record holding it), anything else a name (exact, then a part of
  // one, case aside) or a name id.
  function goTo(text) {
    const t = text.trim();
    const records = state.blob?.records ?? [];
    let index = -1, what = '';
    if (!t || !records.length) return;
    let m;
    if ((m = /^#?(\d+)$/.exec(t))) {
      index = Number(m[1]) - 1;
      what = `no record ${m[1]}: there are ${records.length}`;
      if (index >= records.length) index = -1;
    } else if ((m = /^(?:0x([0-9a-f]+)|@(\d+))$/i.exec(t))) {
      const offset = m[1] ? parseInt(m[1], 16) : Number(m[2]);
      index = recordAt(offset);
      what = offset < 24 ? `offset ${offset} is in the blob header` : `no record at offset ${offset}`;
      if (index < 0 && offset < state.bytes.length) showHex(offset);
    } else {
      const lower = t.toLowerCase();
      index = records.findIndex((r) => r.name?.toLowerCase() === lower);
      if (index < 0) index = records.findIndex((r) => r.name?.toLowerCase().includes(lower));
      what = `no record named ${t}`;
    }
    $('goto-status').textContent = index >= 0 ? '' : what;
    if (index >= 0) select(index, { focus: true });
  }

  const readFile = (file) => file.arrayBuffer().then((b) => new Uint8Array(b));
  // Each file input's work done, counted for whoever waits on it (the tests).
  let loads = 0;
  const loaded = () => { document.body.dataset.loads = ++loads; };

  $('blob-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (file) open(await readFile(file), file.name);
    loaded();
  });
  $('diff-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    state.other = file ? await readFile(file) : null;
    state.otherName = file?.name ?? '';
    render();
    loaded();
  });
  $('json-download').addEventListener('click', () => {
    if (state.blob) download(state.blob.toJSON(), `${baseName()}.json`, 'application/json');
  });
  $('csv-download').addEventListener('click', () => {
    const r = state.blob?.records[state.selected];
    if (!r || !state.values) return;
    const lines = ['index,value'];
    for (let i = 0; i < state.values.length; i++) lines.push(`${i},${state.values[i]}`);
    download(lines.join('\n') + '\n', `${baseName()}-record-${state.selected + 1}.csv`, 'text/csv');
  });
  $('bytes-download').addEventListener('click', () => {
    const r = state.blob?.records[state.selected];
    // The record as the file holds it (header and stored payload, in the file's byte order).
    if (r) download(state.bytes.slice(r.offset, r.offset + r.size), `${baseName()}-record-${state.selected + 1}.bin`, 'application/octet-stream');
  });
  // The header's warnings, where a C compiler reads it otherwise than the
  // names the page shows (the library's words, as mknt gives them).
  function showNameWarnings(warnings) {
    const list = $('names-warnings');
    list.textContent = '';
    for (const w of warnings) {
      const item = document.createElement('li');
      item.textContent = w.line ? `line ${w.line}: ${w.message}` : w.message;
      item.dataset.kind = w.kind;
      list.append(item);
    }
    list.hidden = warnings.length === 0;
  }
  $('names-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    const text = file ? await file.text() : null;
    const warnings = [];
    state.names = text == null ? null : M.readNames(text, null, (w) => warnings.push(w));
    showNameWarnings(warnings);
    render();
    loaded();
  });
  // Where the key in use came from, and its id (which records it opens);
  // never the key itself.
  function useKey(key, source) {
    state.key = key;
    $('key-source').textContent = key ? `key ${source} (key id ${M.keyId(key)})` : 'no key';
    render();
  }
  $('key-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return loaded();
    const bytes = await readFile(file);
    try {
      const key = bytes.length === 16 ? bytes : M.keyBytes(new TextDecoder().decode(bytes).trim());
      $('key-hex').value = '';
      useKey(key, `from ${file.name}`);
    } catch (err) {
      setStatus(`Key file: ${err.message}`);
    }
    loaded();
  });
  $('key-hex').addEventListener('change', (e) => {
    try {
      const key = e.target.value.trim() ? M.keyBytes(e.target.value.trim()) : null;
      $('key-file').value = ''; // the file input no longer names the key in use
      useKey(key, 'typed');
    } catch (err) {
      setStatus(`Key: ${err.message}`);
    }
  });
  $('hex-open').addEventListener('click', () => {
    const error = $('hex-error');
    try {
      const { bytes, kind } = parseHex($('hex-input').value);
      error.hidden = true;
      open(bytes, `pasted bytes (${kind})`);
    } catch (e) {
      if (!(e instanceof parseHex.HexError)) throw e;
      error.textContent = `Not opened: ${e.message}`;
      error.hidden = false;
    }
  });
  const drop = $('drop');
  document.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    const file = e.dataTransfer.files[0];
    if (file) open(await readFile(file), file.name);
  });
  const body = $('records').tBodies[0];
  body.addEventListener('click', (e) => {
    const tr = e.target.closest('tr');
    if (tr) select(Number(tr.dataset.index), { focus: true });
  });
  // The table from the keyboard: the arrows move the selection, Page Up and
  // Page Down a page, Home and End to the first and last record shown.
  body.addEventListener('keydown', (e) => {
    if (!state.blob) return;
    const n = viewLength();
    const at = Math.max(0, positionOf(state.selected));
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, PageDown: at + PAGE_ROWS, PageUp: at - PAGE_ROWS, Home: 0, End: n - 1 }[e.key] ??
      (e.key === 'Enter' || e.key === ' ' ? positionOf(Number(e.target.closest('tr')?.dataset.index)) : undefined);
    if (to === undefined || n === 0) return;
    e.preventDefault();
    select(indexAt(Math.max(0, Math.min(n - 1, to))), { focus: true });
  });
  $('hex').addEventListener('click', (e) => {
    const offset = e.target.dataset?.offset;
    if (offset !== undefined) {
      const i = recordAt(Number(offset));
      if (i >= 0) {
        const top = $('hex-scroll').scrollTop;
        select(i);
        $('hex-scroll').scrollTop = top; // the bytes stay where they were clicked
        drawHex(lineOfScroll(top));
      }
    }
  });
  $('hex-scroll').addEventListener('scroll', () => {
    if (!state.bytes) return;
    const line = lineOfScroll($('hex-scroll').scrollTop);
    if (line !== state.hexFirst) drawHex(line);
  });
  $('hex-scroll').addEventListener('keydown', (e) => {
    const step = { ArrowDown: 1, ArrowUp: -1, PageDown: hexLines(), PageUp: -hexLines() }[e.key];
    if (step === undefined || !state.bytes) return;
    e.preventDefault();
    const line = Math.max(0, Math.min(hexLineCount() - hexLines(), state.hexFirst + step));
    $('hex-scroll').scrollTop = scrollOfLine(line);
    drawHex(line);
  });
  for (const pager of document.querySelectorAll('.pager')) {
    pager.addEventListener('click', (e) => {
      const go = e.target.closest('button')?.dataset.go;
      if (!go || !state.blob) return;
      const pages = Math.max(1, Math.ceil(viewLength() / PAGE_ROWS));
      state.page = { first: 0, prev: state.page - 1, next: state.page + 1, last: pages - 1 }[go];
      renderTable();
    });
  }
  $('goto').addEventListener('keydown', (e) => { if (e.key === 'Enter') goTo(e.target.value); });
  $('filter-name').addEventListener('input', () => applyFilter());
  $('filter-format').addEventListener('change', () => applyFilter());
  $('filter-section').addEventListener('change', () => applyFilter());
  document.body.dataset.ready = '1';
})();
