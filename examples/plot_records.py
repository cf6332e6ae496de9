#!/usr/bin/env python3
"""Plots every numeric record of a blob that has more than one element.

    plot_records.py BLOB [--names HEADER] [--key-file KEY] [-o OUT.png]

One line plot per record, one panel each, titled with the record's name (from
the header, else its name id); fixed-point values are shown scaled.  A
scrambled record is plotted when --key-file gives its key and skipped
otherwise.  Writes a PNG (BLOB with the suffix .png unless -o says where).
"""

import argparse
import math
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import MaxNLocator  # noqa: E402

import ox_mkn  # noqa: E402


def plottable(record, key):
    if record.format in (ox_mkn.Format.char, ox_mkn.Format.none) or not isinstance(record.format, ox_mkn.Format):
        return False
    if record.count < 2:
        return False
    return not record.scrambled or (key is not None and ox_mkn.key_id(key) == record.key_id)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("blob", type=pathlib.Path)
    parser.add_argument("--names", type=pathlib.Path, help="C header that names the records")
    parser.add_argument("--key-file", type=pathlib.Path, help="16 raw bytes or 32 hex digits")
    parser.add_argument("-o", "--output", type=pathlib.Path, help="the PNG to write")
    args = parser.parse_args(argv)

    key = ox_mkn.read_key_file(args.key_file) if args.key_file else None
    try:
        blob = ox_mkn.Blob.open(args.blob, names=args.names, key=key)
    except (ox_mkn.Error, OSError) as error:
        print(f"plot_records.py: {args.blob}: {error}", file=sys.stderr)
        return 1
    with blob:
        records = [r for r in blob if plottable(r, key)]
        if not records:
            print(f"plot_records.py: {args.blob}: no numeric record with more than one element", file=sys.stderr)
            return 1
        columns = 1 if len(records) == 1 else 2
        rows = math.ceil(len(records) / columns)
        figure, axes = plt.subplots(rows, columns, figsize=(5 * columns, 2.8 * rows), squeeze=False)
        for panel, record in zip(axes.flat, records):
            values = record.values(as_float=True)
            panel.plot(range(len(values)), values, marker="o")
            unit = f"{record.format.name} x {record.count}"
            panel.set_title(f"{record.name or f'name id {record.name_id}'} ({unit})")
            panel.set_xlabel("element")
            panel.xaxis.set_major_locator(MaxNLocator(integer=True))
            panel.grid(True, alpha=0.3)
        for panel in list(axes.flat)[len(records):]:
            panel.set_visible(False)
        figure.suptitle(args.blob.name)
        figure.tight_layout()
        output = args.output or args.blob.with_suffix(".png")
        figure.savefig(output, dpi=100)
        plt.close(figure)
    print(f"{output}: {len(records)} panels")
    return 0


if __name__ == "__main__":
    sys.exit(main())
