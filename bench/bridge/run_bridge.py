"""Bridge round trip: the program's get_shell_config through the page bridge beside a raw echo
over the same transport, each run in its own Xvfb with a private bus and fresh home folders,
alternately, --runs times; prints the medians over the runs of each run's p50 and p99.

  python3 run_bridge.py --program PROG --reference REF [--runs 3] [--diagnose]

With --diagnose the reference also runs with --relay (the program's page script and relay in
front of an answer-at-once handler), which splits the program's extra time between the page-side
relay and the native command path; the program's line also shows the median time in its command
handler and of the access check alone.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
from run_startup import Desktop  # noqa: E402


def one_run(argv, timeout=120):
    """Runs one benchmark program to its figures line; ends it then if it has not ended."""
    desk = Desktop()
    figures = None
    err = tempfile.TemporaryFile()
    proc = subprocess.Popen(argv, env=desk.env, stdout=subprocess.PIPE, stderr=err, text=True)
    timer = threading.Timer(timeout, proc.kill)
    timer.start()
    try:
        for line in proc.stdout:
            parts = line.split()
            if len(parts) == 3 and parts[0] in ("program", "reference"):
                figures = dict(kv.split("=", 1) for kv in parts[2].split("&"))
                break
    finally:
        timer.cancel()
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        desk.close()
    if figures is None:
        err.seek(0)
        raise RuntimeError("%s printed no figures within %d s: %s" % (
            argv[0], timeout, err.read()[-2000:].decode(errors="replace")))
    if "error" in figures:
        raise RuntimeError("%s: %s" % (argv[0], figures["error"]))
    return {k: float(v) for k, v in figures.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--diagnose", action="store_true")
    args = ap.parse_args()
    programs = [("program", [args.program]), ("reference", [args.reference])]
    if args.diagnose:
        programs.append(("ref+relay", [args.reference, "--relay"]))
    results = {name: [] for name, _ in programs}
    for i in range(args.runs):
        for name, argv in programs:
            r = one_run(argv)
            results[name].append(r)
            print("  run %d %-9s n %d  p50 %7.1f us  p99 %7.1f us  mean %7.1f us  (page's own "
                  "mean %.0f us)" % (i + 1, name, r["n"], r["p50"], r["p99"], r["mean"],
                                     r.get("page_mean", float("nan"))), flush=True)
            if "handler_p50" in r:
                print("      command handler (incl. sending the reply) p50 %.1f us, access check "
                      "p50 %.1f us, get_shell_config alone p50 %.1f us" % (
                          r["handler_p50"], r["acl_p50"], r.get("config_p50", -1)), flush=True)
            if "reply_p50" in r:
                print("      handler's reply p50 %.1f us" % r["reply_p50"], flush=True)

    def med(name, key):
        return statistics.median(r[key] for r in results[name])

    print("median of %d runs (get_shell_config via bridge / raw echo = ratio):" % args.runs)
    for key in ("p50", "p99", "mean"):
        a, b = med("program", key), med("reference", key)
        print("  %-40s %8.1f us / %8.1f us = %.2fx" % ("round trip " + key, a, b, a / b))
        if "ref+relay" in results:
            c = med("ref+relay", key)
            print("  %-40s %8.1f us (relay + instant answer; program / it = %.2fx)" % ("", c, a / c))


if __name__ == "__main__":
    sys.exit(main())
