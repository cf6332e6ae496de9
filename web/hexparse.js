// Pasted hex as bytes: plain digits (spaces, commas and 0x prefixes
// between bytes), `xxd` output (offset, colon, groups of digits, text
// column) or `hexdump -C` output (offset, bytes, |text| column, `*` for
// repeated lines and the length on a line of its own).  The offset and text
// columns are never read as bytes; an offset that does not follow from the
// lines before it, an odd number of digits and anything that is not a hex
// digit are errors that name the line and column, never skipped.
// Shared by the page (inlined by build.mjs) and its Node tests.
const parseHex = (() => {
  class HexError extends Error {}
  const XXD = /^([0-9a-fA-F]+):(\s|$)/;
  const HEXDUMP = /^([0-9a-fA-F]{7,16})\s\s[0-9a-fA-F]{2}(\s|$)/;

  const fail = (line, column, what) => { throw new HexError(`line ${line}, column ${column}: ${what}`); };

  // Whitespace-separated byte groups of one line starting at `column`.
  function groups(text, line, column, out, { prefixes = false } = {}) {
    const re = /[^\s,]+/g;
    for (let m; (m = re.exec(text));) {
      let digits = m[0];
      let at = column + m.index;
      if (prefixes && /^0x/i.test(digits)) {
        digits = digits.slice(2);
        at += 2;
        if (digits.length === 1) digits = '0' + digits; // 0x7: one byte
      }
      const bad = digits.search(/[^0-9a-fA-F]/);
      if (digits === '') fail(line, at, '0x with no digits after it');
      if (bad >= 0) fail(line, at + bad, `${JSON.stringify(digits[bad])} is not a hex digit`);
      if (digits.length % 2) fail(line, at, `odd number of hex digits in ${JSON.stringify(digits)}`);
      for (let i = 0; i < digits.length; i += 2) out.push(parseInt(digits.slice(i, i + 2), 16));
    }
  }

  function checkOffset(line, offset, out) {
    if (offset !== out.length) {
      fail(line, 1, `the offset 0x${offset.toString(16)} does not follow the ${out.length} bytes before it`);
    }
  }

  function parse(text) {
    const lines = text.replace(/\r/g, '').split('\n');
    const first = lines.find((l) => l.trim() !== '') ?? '';
    const out = [];
    const kind = XXD.test(first.trimStart()) ? 'xxd' : HEXDUMP.test(first.trimStart()) ? 'hexdump -C' : 'plain';
    let repeat = null; // the bytes of the line before a `*`
    lines.forEach((raw, i) => {
      const n = i + 1;
      const indent = raw.length - raw.trimStart().length;
      const l = raw.trimStart();
      if (l.trim() === '') return;
      if (kind === 'plain') return groups(l, n, 1 + indent, out, { prefixes: true });
      if (kind === 'hexdump -C' && l.trim() === '*') {
        repeat = out.slice(-16);
        return;
      }
      const m = (kind === 'xxd' ? XXD : /^([0-9a-fA-F]+)(\s|$)/).exec(l);
      if (!m) fail(n, 1 + indent, `no offset at the start of this ${kind} line`);
      const offset = parseInt(m[1], 16);
      if (repeat) {
        if (repeat.length === 0 || (offset - out.length) % repeat.length) fail(n, 1 + indent, 'a * line repeats no whole line');
        while (out.length < offset) out.push(...repeat);
        repeat = null;
      }
      checkOffset(n, offset, out);
      let body = l.slice(m[0].length);
      let column = 1 + indent + m[0].length;
      // The text column: after the first | (hexdump -C), after the first
      // two spaces once the digits have begun (xxd pads to it).
      if (kind === 'hexdump -C') {
        const bar = body.indexOf('|');
        if (bar >= 0) body = body.slice(0, bar);
      } else {
        const start = body.search(/\S/);
        if (start < 0) return;
        const gap = body.slice(start).search(/\s\s/);
        column += start;
        body = gap < 0 ? body.slice(start) : body.slice(start, start + gap);
      }
      groups(body, n, column, out);
    });
    if (repeat) fail(lines.length, 1, 'a * line with no offset after it');
    return { bytes: Uint8Array.from(out), kind };
  }
  parse.HexError = HexError;
  return parse;
})();
if (typeof module === 'object') module.exports = parseHex;
