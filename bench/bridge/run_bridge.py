"""Bridge round trip: the program's get_shell_config through the page bridge beside a raw echo
over the same transport, each run in its own Xvfb with a private bus and fresh home folders,
alternately, --runs times; prints the medians over the runs of each run's p50 and p99.

  python3 run_bridge.py --program PROG --reference REF [--runs 3]
"""

import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
from run_startup import Desktop  # noqa: E402


def one_run(argv):
    desk = Desktop()
    try:
        out = subprocess.run(argv, env=desk.env, capture_output=True, text=True, timeout=300)
    finally:
        desk.close()
    for line in out.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] in ("program", "reference"):
            figures = dict(kv.split("=", 1) for kv in parts[2].split("&"))
            if "error" in figures:
                raise RuntimeError("%s: %s" % (argv[0], figures["error"]))
            return {k: float(v) for k, v in figures.items()}
    raise RuntimeError("%s printed no figures (status %s): %s" % (
        argv[0], out.returncode, out.stderr[-2000:]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    results = {"program": [], "reference": []}
    for i in range(args.runs):
        for name, exe in (("program", args.program), ("reference", args.reference)):
            r = one_run([exe])
            results[name].append(r)
            print("  run %d %-9s n %d  p50 %7.1f us  p99 %7.1f us  mean %7.1f us  (page's own "
                  "mean %.0f us)" % (i + 1, name, r["n"], r["p50"], r["p99"], r["mean"],
                                     r.get("page_mean", float("nan"))), flush=True)

    def med(name, key):
        return statistics.median(r[key] for r in results[name])

    print("median of %d runs (get_shell_config via bridge / raw echo = ratio):" % args.runs)
    for key in ("p50", "p99", "mean"):
        a, b = med("program", key), med("reference", key)
        print("  %-40s %8.1f us / %8.1f us = %.2fx" % ("round trip " + key, a, b, a / b))


if __name__ == "__main__":
    sys.exit(main())
