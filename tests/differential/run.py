#!/usr/bin/env python3
"""Runs the differential test: the demo's files from `mknt demo`, the corpus
from generate.py, each reader over it, and compare.py over their documents.
Exit 1 on any disagreement (compare.py's report says which).

    run.py --work DIR --library LIB --mknt MKNT --cpp READ_CPP [--wasm MODULE --node NODE]
           [compare.py's options]

The Python package is the one of this tree (python/), over LIB; the npm
package is js/ of this tree, over MODULE, read only when --wasm is given.
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
from typing import Dict, List, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def step(what: str, command: List[str], env: Dict[str, str], quiet: bool = False) -> None:
    start = time.monotonic()
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL if quiet else None)
    if done.returncode != 0:
        sys.exit(f"run.py: {what} failed (exit {done.returncode}): {' '.join(command)}")
    print(f"run.py: {what}: {time.monotonic() - start:.1f} s", flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--mknt", required=True)
    parser.add_argument("--cpp", required=True)
    parser.add_argument("--wasm")
    parser.add_argument("--node", default="node")
    parser.add_argument("--python", default=sys.executable)
    args, compare_options = parser.parse_known_args()
    work = os.path.abspath(args.work)
    if os.path.isdir(work):
        shutil.rmtree(work)
    corpus = os.path.join(work, "corpus")
    os.makedirs(corpus)
    env = dict(os.environ)
    env.pop("MKNT_KEY", None)
    env.update(MKNT=os.path.abspath(args.mknt), OX_MKN_LIBRARY=os.path.abspath(args.library),
               PYTHONPATH=os.pathsep.join([os.path.join(ROOT, "python"), HERE]))
    demo = os.path.join(work, "demo")
    step("mknt demo", [args.mknt, "demo", "--dir", demo], env, quiet=True)
    step("corpus", [args.python, os.path.join(HERE, "generate.py"), corpus, "--library", args.library, "--demo",
                    demo], env)
    documents = []
    # The Python package twice: with numpy where the interpreter has it, and
    # with it hidden, when values come as array.array (another path).
    readers: List[Tuple[str, List[str], Dict[str, str]]] = [
        ("mknt", [args.python, os.path.join(HERE, "read_mknt.py")], {}),
        ("python", [args.python, os.path.join(HERE, "read_python.py")], {}),
        ("python_without_numpy", [args.python, os.path.join(HERE, "read_python.py")], {"OX_MKN_NO_NUMPY": "1"}),
        ("cpp", [args.cpp], {}),
    ]
    if args.wasm:
        readers.append(("node", [args.node, os.path.join(HERE, "read_node.mjs")], {}))
    for name, command, extra in readers:
        out = os.path.join(work, name + ".jsonl")
        step(f"reader {name}", command + [corpus, out] + ([args.wasm] if name == "node" else []), {**env, **extra})
        documents.append(out)
    return subprocess.run([args.python, os.path.join(HERE, "compare.py"), "--corpus", corpus, *compare_options,
                           *documents]).returncode


if __name__ == "__main__":
    sys.exit(main())
