#!/usr/bin/env python3
"""Prints the inner loops of the NEON kernels from a disassembly of the aarch64 library.

    aarch64-linux-gnu-objdump -d --no-show-raw-insn -C build/aarch64/libox_mkn.so |
        python3 bench/neon_loops.py

A loop is the run of instructions from a backward conditional branch's target
to the branch, with no other branch in it (an innermost loop); only those that
step a pointer by 64 bytes (the unrolled ones) are printed, with their length
and their instructions in order.
"""
import re
import sys

FUNCTION = re.compile(r"^[0-9a-f]+ <ox_mkn::kernels::neon::(?:\(anonymous namespace\)::)?(\w+)\(")
INSTRUCTION = re.compile(r"^\s+([0-9a-f]+):\t(\S+)\s*(.*)$")
CONDITIONAL = re.compile(r"^(b\.\w+|cbn?z|tbn?z)$")
BRANCH = re.compile(r"^(b|br|bl|blr|ret|b\.\w+|cbn?z|tbn?z)$")


def main():
    name, body = None, []
    for line in sys.stdin:
        match = FUNCTION.match(line)
        if match:
            name, body = match.group(1), []
            continue
        match = INSTRUCTION.match(line)
        if name is None or not match:
            if not line.strip():
                name = None
            continue
        address, mnemonic, operands = int(match.group(1), 16), match.group(2), match.group(3)
        body.append((address, mnemonic, operands))
        target = re.search(r"\b([0-9a-f]+) <", operands)
        if CONDITIONAL.match(mnemonic) and target and int(target.group(1), 16) < address:
            start = int(target.group(1), 16)
            loop = [(m, o) for a, m, o in body if a >= start]
            inner = not any(BRANCH.match(m) for m, _ in loop[:-1])
            if inner and any(re.search(r"#(0x40|64)\b", o) for _, o in loop):
                print(f"{name}: {len(loop)} instructions: " + ", ".join(m for m, _ in loop))


if __name__ == "__main__":
    main()
