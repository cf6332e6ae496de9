// The inspector page: opens a blob, shows its header, records, bytes and
// values, compares it with another as `mknt diff` does, and downloads the
// JSON document `mknt json` writes.  Every answer about the bytes comes from the library (the ox-mkn
// package over the module embedded in this page); nothing is sent anywhere.
(async () => {
  const M = window.OxMkn;
  await M.init(M.embeddedModule());

  const $ = (id) => document.getElementById(id);
  const PAGE_ROWS = 200;
  const HEX_LINES = 48;
  const state = { bytes: null, blob: null, names: null, key: null, selected: -1, page: 0, name: '', other: null, otherName: '' };

  const hex2 = (v) => v.toString(16).padStart(2, '0');
  const hex8 = (v) => '0x' + (v >>> 0).toString(16).padStart(8, '0');
  const formatName = (f) => M.formatName(f); // the library's table: "20" for an id without a name

  function setStatus(text) {
    $('status').textContent = text;
  }

  function open(bytes, name) {
    state.bytes = bytes;
    state.name = name;
    state.selected = -1;
    state.page = 0;
    render();
  }

  function render() {
    state.blob?.close();
    state.blob = null;
    $('problem').hidden = true;
    $('records').tBodies[0].textContent = '';
    $('values').textContent = '';
    $('plot').textContent = '';
    $('hex').textContent = '';
    $('header-line').textContent = '';
    $('json-download').disabled = true;
    $('comparison').hidden = true;
    if (!state.bytes) return;
    setStatus(`${state.name}: ${state.bytes.length} bytes`);
    try {
      state.blob = new M.Blob(state.bytes, { names: state.names, key: state.key });
    } catch (e) {
      if (!(e instanceof M.MknError)) throw e;
      // The library's words for the problem, with its numbers (the line mknt check prints).
      $('problem').hidden = false;
      const inside = M.findBlobs(state.bytes);
      $('problem').textContent = `${e.detail ?? e.message} (${e.resultName})` +
        (inside.length ? `; valid blobs inside at offsets ${inside.slice(0, 20).map((b) => b.offset).join(', ')}` : '');
      renderHex(0);
      return;
    }
    const h = state.blob.header;
    $('header-line').textContent =
      `size ${h.size}, checksum ${hex8(h.checksum)} (holds), ${state.blob.byteOrder} byte order, flags ${hex8(h.flags)}, ` +
      `version ${hex8(h.version1)} ${hex8(h.version2)}, ${state.blob.length} records`;
    $('json-download').disabled = false;
    renderTable();
    select(state.selected >= 0 ? state.selected : -1);
    renderComparison();
  }

  // The opened blob against the one to compare with, as `mknt diff --names`
  // prints it (the library writes the text); either is compared as the
  // host-order copy the library opens.
  function renderComparison() {
    if (!state.other || !state.blob) return;
    $('comparison').hidden = false;
    try {
      const other = M.openBytes(state.other, state.key).bytes;
      const report = M.diff(state.blob, other, { key: state.key });
      $('diff-title').textContent = `${state.name} against ${state.otherName}: ${report.equal ? 'equal' : `${report.header.length + report.records.length} differences`}`;
      $('diff').textContent = M.diffText(state.blob, other, { key: state.key, names: state.names });
    } catch (e) {
      if (!(e instanceof M.MknError)) throw e;
      $('diff-title').textContent = `${state.otherName}: no blob to compare with (${e.resultName})`;
      $('diff').textContent = '';
    }
  }

  function renderTable() {
    const body = $('records').tBodies[0];
    body.textContent = '';
    const records = state.blob.records;
    const pages = Math.max(1, Math.ceil(records.length / PAGE_ROWS));
    state.page = Math.min(state.page, pages - 1);
    const first = state.page * PAGE_ROWS;
    for (let i = first; i < Math.min(records.length, first + PAGE_ROWS); i++) {
      const r = records[i];
      const tr = body.insertRow();
      tr.dataset.index = i;
      // The section and the filler as the library names them.
      const section = r.isFiller ? 'filler' : r.section ?? '';
      for (const v of [r.offset, r.size, formatName(r.format), r.keyId, r.nameId, r.name ?? '', r.count, section]) tr.insertCell().textContent = v;
      if (i === state.selected) tr.className = 'selected';
    }
    $('page').textContent = `records ${records.length ? first + 1 : 0}–${Math.min(records.length, first + PAGE_ROWS)} of ${records.length}`;
  }

  function select(index) {
    state.selected = index;
    const records = state.blob?.records ?? [];
    const r = records[index];
    if (r && Math.floor(index / PAGE_ROWS) !== state.page) {
      state.page = Math.floor(index / PAGE_ROWS);
      renderTable();
    }
    for (const tr of $('records').tBodies[0].rows) tr.classList.toggle('selected', Number(tr.dataset.index) === index);
    renderHex(r ? r.offset : 0, r);
    renderValues(r);
  }

  // The bytes around a record: its header and payload in two shades.
  function renderHex(from, record) {
    const bytes = state.bytes;
    const pre = $('hex');
    pre.textContent = '';
    const start = Math.max(0, (from & ~15) - 32);
    const end = Math.min(bytes.length, start + 16 * HEX_LINES);
    for (let line = start; line < end; line += 16) {
      pre.append(line.toString(16).padStart(8, '0') + '  ');
      for (let i = line; i < Math.min(end, line + 16); i++) {
        const span = document.createElement('span');
        span.textContent = hex2(bytes[i]);
        span.dataset.offset = i;
        if (record && i >= record.offset && i < record.offset + record.size) span.className = i < record.offset + 8 ? 'h' : 'p';
        pre.append(span, ' ');
      }
      pre.append('\n');
    }
  }

  function renderValues(r) {
    const out = $('values');
    const plot = $('plot');
    out.textContent = '';
    plot.textContent = '';
    if (!r) return;
    let values;
    try {
      values = r.format === M.Format.char ? new TextDecoder().decode(r.values()) : Array.from(r.values(null, { asFloat: r.format >= 16 && r.format <= 19 }));
    } catch (e) {
      if (!(e instanceof M.MknError)) throw e;
      out.textContent = e.message;
      return;
    }
    const label = `${r.name ?? r.nameId} (${formatName(r.format)}, ${r.count} elements)`;
    out.textContent = typeof values === 'string' ? `${label}: "${values}"` : `${label}: ${values.slice(0, 2000).join(' ')}${values.length > 2000 ? ' …' : ''}`;
    if (typeof values !== 'string' && values.length > 1) plotValues(plot, values.map(Number));
  }

  function plotValues(into, ys) {
    const w = 400, h = 160, n = ys.length;
    const lo = Math.min(...ys), hi = Math.max(...ys);
    const span = hi - lo || 1;
    const step = Math.max(1, Math.floor(n / 2000));
    const points = [];
    for (let i = 0; i < n; i += step) points.push(`${((i / (n - 1)) * w).toFixed(1)},${(h - ((ys[i] - lo) / span) * h).toFixed(1)}`);
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('width', w);
    svg.setAttribute('height', h + 2);
    svg.setAttribute('viewBox', `0 -1 ${w} ${h + 2}`);
    const line = document.createElementNS('http://www.w3.org/2000/svg', 'polyline');
    line.setAttribute('points', points.join(' '));
    svg.append(line);
    into.append(svg);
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

  const readFile = (file) => file.arrayBuffer().then((b) => new Uint8Array(b));

  $('blob-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (file) open(await readFile(file), file.name);
  });
  $('diff-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    state.other = file ? await readFile(file) : null;
    state.otherName = file?.name ?? '';
    render();
  });
  $('json-download').addEventListener('click', () => {
    if (!state.blob) return;
    // A blob: URL of the page's own memory; nothing is sent anywhere.
    const url = URL.createObjectURL(new window.Blob([state.blob.toJSON()], { type: 'application/json' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = `${state.name.replace(/\.[^.]*$/, '') || 'blob'}.json`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10_000);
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
  });
  $('key-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    const bytes = await readFile(file);
    try {
      state.key = bytes.length === 16 ? bytes : M.keyBytes(new TextDecoder().decode(bytes).trim());
      $('key-hex').value = Array.from(state.key, hex2).join('');
    } catch (err) {
      setStatus(`Key file: ${err.message}`);
      return;
    }
    render();
  });
  $('key-hex').addEventListener('change', (e) => {
    try {
      state.key = e.target.value.trim() ? M.keyBytes(e.target.value) : null;
    } catch (err) {
      setStatus(`Key: ${err.message}`);
      return;
    }
    render();
  });
  $('hex-open').addEventListener('click', () => {
    const digits = $('hex-input').value.replace(/0x/gi, '').replace(/[^0-9a-fA-F]/g, '');
    open(Uint8Array.from(digits.match(/../g) ?? [], (d) => parseInt(d, 16)), 'pasted bytes');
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
  $('records').tBodies[0].addEventListener('click', (e) => {
    const tr = e.target.closest('tr');
    if (tr) select(Number(tr.dataset.index));
  });
  $('hex').addEventListener('click', (e) => {
    const offset = e.target.dataset?.offset;
    if (offset !== undefined) {
      const i = recordAt(Number(offset));
      if (i >= 0) select(i);
    }
  });
  $('prev').addEventListener('click', () => { if (state.page > 0) { state.page--; renderTable(); } });
  $('next').addEventListener('click', () => { state.page++; renderTable(); });
  document.body.dataset.ready = '1';
})();
