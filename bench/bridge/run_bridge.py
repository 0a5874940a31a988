"""Bridge round trip: the program's get_shell_config through the page bridge beside a raw echo
over the same transport, both timed in the same page of the same run (the page alternates blocks
of each), each run in its own Xvfb with a private bus and fresh home folders, --runs times; prints
each run's figures and the medians over the runs of p50, p99 and of the per-run ratio.

  python3 run_bridge.py --program PROG --reference REF [--runs 3] [--diagnose]

With --diagnose the bare reference program also runs, its echo alone; the program's line also
shows the median time in its command handler and of the access check alone.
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
    programs = [("program", [args.program])]
    if args.diagnose:
        programs += [("bare echo", [args.reference])]
    results = {name: [] for name, _ in programs}
    for i in range(args.runs):
        for name, argv in programs:
            r = one_run(argv)
            results[name].append(r)
            line = "  run %d %-9s p50 %6.1f us  p99 %7.1f us  mean %6.1f us" % (
                i + 1, name, r["p50"], r["p99"], r["mean"])
            if "echo_p50" in r:
                line += "   echo p50 %6.1f us  p99 %7.1f us  mean %6.1f us   p50 ratio %.2fx" % (
                    r["echo_p50"], r["echo_p99"], r["echo_mean"], r["p50"] / r["echo_p50"])
            print(line, flush=True)
            if "handler_p50" in r:
                print("      command handler (incl. sending the reply) p50 %.1f us, access check "
                      "p50 %.1f us, get_shell_config alone p50 %.1f us" % (
                          r["handler_p50"], r["acl_p50"], r.get("config_p50", -1)), flush=True)
            if "reply_p50" in r:
                print("      handler's reply p50 %.1f us" % r["reply_p50"], flush=True)

    def med(name, key):
        return statistics.median(r[key] for r in results[name])

    def ratio(name, key):
        return statistics.median(r[key] / r["echo_" + key] for r in results[name])

    print("median of %d runs, get_shell_config through the bridge / raw echo in the same page:"
          % args.runs)
    for key in ("p50", "p99", "mean"):
        print("  %-6s %8.1f us / %8.1f us   ratio %.2fx" % (
            key, med("program", key), med("program", "echo_" + key), ratio("program", key)))
    if args.diagnose:
        print("  bare echo alone p50 %.1f us" % med("bare echo", "p50"))


if __name__ == "__main__":
    sys.exit(main())
