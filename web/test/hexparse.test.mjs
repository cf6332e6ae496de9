// Pasted hex as the page reads it (web/hexparse.js): the output of the
// machine's own xxd and hexdump -C read back to the bytes they were made
// from (offsets, text columns and hexdump's `*` lines never taken for
// bytes), and every malformed paste refused with its line and column.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { test } from 'node:test';

const parseHex = createRequire(import.meta.url)('../hexparse.js');

// Bytes whose dumps hold every trap: hex letters in the text column
// ("abcdef"), a space and a | among the bytes, long zero runs that
// hexdump -C folds into `*`, and a last line that is not full.
const bytes = Buffer.concat([Buffer.from('MKNT abcdef |x| 0123'), Buffer.alloc(80), Buffer.from([0xff, 0x7f, 0x80]), Buffer.alloc(37, 0x41)]);

test('xxd and hexdump -C output reads back to its bytes', () => {
  const runs = [
    ['xxd', []], ['xxd', ['-g', '1']], ['xxd', ['-c', '8']], ['xxd', ['-p']], ['hexdump -C', ['-C']],
  ];
  for (const [tool, args] of runs) {
    const dump = execFileSync(tool === 'hexdump -C' ? 'hexdump' : tool, args, { input: bytes, encoding: 'utf8' });
    const read = parseHex(dump);
    assert.equal(read.kind, args[0] === '-p' ? 'plain' : tool, `${tool} ${args.join(' ')}`);
    assert.deepEqual(Buffer.from(read.bytes), bytes, `${tool} ${args.join(' ')}`);
  }
  assert.ok(execFileSync('hexdump', ['-C'], { input: bytes, encoding: 'utf8' }).includes('\n*\n'), 'the fixture has a folded line');
});

test('plain hex: separators and 0x prefixes between bytes', () => {
  for (const [text, hex] of [
    ['4d 4b 4e 54', '4d4b4e54'],
    ['4D4B4e54\n\n  a8', '4d4b4e54a8'],
    ['0x4d, 0x4b,0x7', '4d4b07'],
    ['', ''],
  ]) assert.equal(Buffer.from(parseHex(text).bytes).toString('hex'), hex, JSON.stringify(text));
});

test('malformed hex is refused where it goes wrong', () => {
  for (const [text, message] of [
    ['hello world', 'line 1, column 1: "h" is not a hex digit'],
    ['4d 4b 4', 'line 1, column 7: odd number of hex digits in "4"'],
    ['4d4b4e5', 'line 1, column 1: odd number of hex digits in "4d4b4e5"'],
    ['4d 4b\n4e 5g', 'line 2, column 5: "g" is not a hex digit'],
    ['0x', 'line 1, column 3: 0x with no digits after it'],
    ['00000000: 4d4b 4e5  MK.', 'line 1, column 16: odd number of hex digits in "4e5"'],
    ['00000000: 4d4b  MK\n00000004: 4e54  NT', 'line 2, column 1: the offset 0x4 does not follow the 2 bytes before it'],
    ['00000000  4d 4b  |MK|\n*\n00000005', 'line 3, column 1: a * line repeats no whole line'],
    ['00000000  4d 4g 4e  |MK|', 'line 1, column 15: "g" is not a hex digit'],
  ]) assert.throws(() => parseHex(text), (e) => e instanceof parseHex.HexError && e.message === message, JSON.stringify(text));
});
