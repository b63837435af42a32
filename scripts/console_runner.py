#!/usr/bin/env python3
"""Runs an emulator whose console is its standard input and output, bounded
in time: copies the console to a log file (and to stdout), types keys once
given texts have appeared, stops early when a stop text appears, and notes
when marked texts first appear.

usage: console_runner.py [options] -- COMMAND...
  --timeout S        kill the command after S seconds (status 124)
  --log FILE         console log (the bytes as received)
  --send TEXT KEYS   once TEXT has appeared (after the previous --send's
                     text), type KEYS; Python escapes such as \\r work
  --stop-on TEXT     stop when TEXT appears (status 125), after a short
                     grace time that lets the rest of the report through
  --mark TEXT        report how many seconds passed until TEXT appeared
  --quiet            do not copy the console to stdout

Exit status: the command's own, 124 on time-out, 125 on a stop text.
Keys typed on the runner's own standard input are passed on.
"""
import argparse
import codecs
import os
import select
import signal
import subprocess
import sys
import time

GRACE_SECONDS = 0.5


def parse():
    ap = argparse.ArgumentParser(add_help=True)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--log")
    ap.add_argument("--send", nargs=2, action="append", default=[], metavar=("TEXT", "KEYS"))
    ap.add_argument("--stop-on", action="append", default=[])
    ap.add_argument("--mark", action="append", default=[])
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if not args.command:
        ap.error("no command")
    return args


def main():
    args = parse()
    sends = [(t.encode(), codecs.decode(k, "unicode_escape").encode("latin-1"))
             for t, k in args.send]
    stops = [s.encode() for s in args.stop_on]
    marks = {m: None for m in args.mark}
    log = open(args.log, "wb") if args.log else None

    start = time.monotonic()
    proc = subprocess.Popen(args.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)
    out_fd = proc.stdout.fileno()
    in_fd = sys.stdin.fileno() if not sys.stdin.closed else None
    seen = bytearray()
    send_from = 0  # the next --send text must appear at or after this offset
    stop_reason = None
    stop_deadline = None
    status = None

    def type_keys(keys):
        try:
            proc.stdin.write(keys)
            proc.stdin.flush()
        except BrokenPipeError:
            pass

    def finish(code):
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        return code

    try:
        while True:
            now = time.monotonic()
            if now - start >= args.timeout:
                print(f"\nrun: timed out after {args.timeout:g} s", file=sys.stderr)
                status = finish(124)
                break
            if stop_deadline is not None and now >= stop_deadline:
                print(f"\nrun: stopped: saw {stop_reason!r}", file=sys.stderr)
                status = finish(125)
                break
            wait = min(0.1, args.timeout - (now - start))
            fds = [out_fd] + ([in_fd] if in_fd is not None else [])
            ready, _, _ = select.select(fds, [], [], max(wait, 0))
            if in_fd in ready:
                keys = os.read(in_fd, 1024)
                if keys:
                    type_keys(keys)
                else:
                    in_fd = None
            if out_fd not in ready:
                continue
            chunk = os.read(out_fd, 65536)
            if not chunk:
                status = proc.wait()
                if stop_reason is not None:
                    print(f"\nrun: stopped: saw {stop_reason!r}", file=sys.stderr)
                    status = 125
                break
            scan_from = max(0, len(seen) - 256)
            seen += chunk
            if log:
                log.write(chunk)
                log.flush()
            if not args.quiet:
                sys.stdout.buffer.write(chunk)
                sys.stdout.buffer.flush()
            elapsed = time.monotonic() - start
            for m in marks:
                if marks[m] is None and m.encode() in seen[scan_from:]:
                    marks[m] = elapsed
            while sends:
                at = seen.find(sends[0][0], send_from)
                if at < 0:
                    break
                text, keys = sends.pop(0)
                send_from = at + len(text)
                type_keys(keys)
            if stop_reason is None:
                for s in stops:
                    if s in seen[scan_from:]:
                        stop_reason = s.decode(errors="replace")
                        stop_deadline = time.monotonic() + GRACE_SECONDS
                        break
    except KeyboardInterrupt:
        status = finish(130)
    finally:
        if log:
            log.close()

    for m, t in marks.items():
        when = f"after {t:.2f} s" if t is not None else "never seen"
        print(f"run: {m!r} {when}", file=sys.stderr)
    if sends:
        print(f"run: never saw {sends[0][0].decode(errors='replace')!r} to send keys",
              file=sys.stderr)
    return status


sys.exit(main())
