#!/usr/bin/env python3
"""Compares what `bootimage boot` predicts with what the board showed.

  compare-boot-console.py BOARD_LOG SIMULATED [STARTED]

BOARD_LOG: the board's console (U-Boot, the loader, the kernel); SIMULATED:
the output of `bootimage boot` (the console, then the summary from the
line "---- bootimage boot: "); STARTED: 1 when the kernel ran on the board
(its verdict), 0 when the loader stopped. The loader's part of the board's
console starts at "EFI Q9::Bootstrap" and has as many lines as the
simulated console (or ends at the reboot prompt when nobody answered it);
they must be equal line for line, except:
  - the build line ("  Build: #..."): the tool prints its own loader's;
  - the one control byte the emulated mini UART shows when the loader takes
    it over (0x0f on the Pi 3, 0x1e on the Pi 4): control bytes other than
    tab and escape are dropped from the board's lines.
Prints each difference and exits 1 if there is any.
"""
import re
import sys

BANNER = "EFI Q9::Bootstrap"
SUMMARY = "---- bootimage boot: "


def lines(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    return re.sub("[\x00-\x08\x0b-\x1a\x1c-\x1f]", "", text.replace("\r", "")).split("\n")


def main():
    board = lines(sys.argv[1])
    sim = lines(sys.argv[2])
    cut = next((i for i, l in enumerate(sim) if l.startswith(SUMMARY)), None)
    if cut is None:
        print("no summary in the simulated output")
        return 1
    summary, sim = sim[cut:], sim[:cut]
    start = next((i for i, l in enumerate(board) if BANNER in l), None)
    problems = []
    if start is None:
        problems.append("no loader banner on the board")
    else:
        board = board[start:start + len(sim)]
        board[0] = board[0][board[0].index(BANNER):]
        # A run that nobody answers ends at the reboot prompt; the
        # simulation presses the key and goes on to "Rebooting.".
        shown = len(board)
        while shown > 1 and board[shown - 1] == "":
            shown -= 1
        at_prompt = shown < len(sim) and "Key press reboots..." in board[shown - 1]
        if at_prompt:
            board = board[:shown]
        for n, (b, s) in enumerate(zip(board, sim), 1):
            if b != s and not (b.startswith("  Build: #") and s.startswith("  Build: #")):
                problems.append("line %d: board %r, simulated %r" % (n, b, s))
        if len(board) < len(sim) and not at_prompt:
            problems.append("the board showed %d loader lines, the simulation %d"
                            % (len(board), len(sim)))
    if len(sys.argv) > 3:
        started = any(l.startswith("verdict       kernel started") for l in summary)
        if started != (sys.argv[3] == "1"):
            problems.append("verdict: board %s, simulated %s"
                            % ("kernel started" if sys.argv[3] == "1" else "loader stopped",
                               "kernel started" if started else "loader stopped"))
    for p in problems[:5]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
