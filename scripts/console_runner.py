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
  --fatal-prompt TEXT
                     TEXT is the loader's reboot prompt, which waits for a
                     key: stop when it appears (status 3) and print the
                     loader's fatal message, the line before the prompt,
                     as the last line; unless a --send answers TEXT
  --quiet            do not copy the console to stdout

Exit status: the command's own, 124 on time-out, 125 on a stop text, 3 at
the fatal prompt.
Keys typed on the runner's own standard input are passed on.
"""
import argparse
import codecs
import os
import re
import select
import signal
import subprocess
import sys
import time

GRACE_SECONDS = 0.5
FATAL_STATUS = 3


def parse():
    ap = argparse.ArgumentParser(add_help=True)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--log")
    ap.add_argument("--send", nargs=2, action="append", default=[], metavar=("TEXT", "KEYS"))
    ap.add_argument("--stop-on", action="append", default=[])
    ap.add_argument("--mark", action="append", default=[])
    ap.add_argument("--fatal-prompt")
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if not args.command:
        ap.error("no command")
    return args


def fatal_message(seen, prompt_at):
    """The loader's message before its prompt: the last line with text;
    for a failed assertion ("Assertion") its report line before it."""
    before = bytes(seen[:prompt_at]).replace(b"\r", b"").replace(b"\0", b"")
    # The prompt's bold on: ESC [1m, shown as "?[1m" by some firmware.
    before = re.sub(rb"[\x1b?]\[1m$", b"", before)
    lines = [l.strip() for l in before.split(b"\n")]
    lines = [l for l in lines if l]
    if not lines:
        return "(no message)"
    if lines[-1] == b"Assertion" and len(lines) > 1:
        lines.pop()
    text = lines[-1]
    # A console line may hold any byte: shown escaped.
    return "".join(chr(c) if 0x20 <= c < 0x7f and c != 0x5c else "\\\\" if c == 0x5c
                   else f"\\x{c:02x}" for c in text)


def main():
    args = parse()
    sends = [(t.encode(), codecs.decode(k, "unicode_escape").encode("latin-1"))
             for t, k in args.send]
    stops = [s.encode() for s in args.stop_on]
    fatal = args.fatal_prompt.encode() if args.fatal_prompt else None
    if fatal and any(fatal in t or t in fatal for t, _ in sends):
        fatal = None  # the caller answers the prompt
    fatal_line = None
    fatal_seen = None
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
                if fatal_line is not None:
                    status = finish(FATAL_STATUS)
                    break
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
                if fatal_line is not None:
                    status = FATAL_STATUS
                elif stop_reason is not None:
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
            # The first stop text or prompt in the console decides, also when
            # the rest arrives in the same read.
            hits = [(seen.find(t, scan_from), t) for t in stops + ([fatal] if fatal else [])]
            hits = [(at, t) for at, t in hits if at >= 0]
            if stop_reason is None and hits:
                at, text = min(hits)
                stop_reason = text.decode(errors="replace")
                stop_deadline = time.monotonic() + GRACE_SECONDS
                if text == fatal:
                    fatal_line = fatal_message(seen, at)
                    fatal_seen = time.monotonic()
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
    if status == FATAL_STATUS and fatal_line is not None:
        # The last line: what made the loader give up.
        after = time.monotonic() - fatal_seen
        print(f"\nrun: the loader stopped at its reboot prompt (the run ended {after:.2f} s "
              f"after it), saying:\n{fatal_line}", file=sys.stderr)
    return status


sys.exit(main())
