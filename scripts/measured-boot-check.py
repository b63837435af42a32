#!/usr/bin/env python3
"""Compares what the loader reported from the TPM ("-tpmreport": the PCRs
read back and the firmware's event log in them) with the image tool's
prediction, and prints one line per difference; exit status 1 if any.

usage: measured-boot-check.py CONSOLE_LOG PCR_JSON...
Each PCR_JSON is the output of "bootimage pcr --json --bank BANK IMAGE";
the first bank given is the one the log's events are checked against
first, every bank's digest of each event is checked.
"""
import json
import re
import sys

log_path, *json_paths = sys.argv[1:]
with open(log_path, "rb") as f:
    console = f.read().replace(b"\0", b"").decode("ascii", "replace")
predictions = []
for path in json_paths:
    with open(path) as f:
        predictions.append(json.load(f))

problems = []
pcrs = {}
events = []
measured = None
for line in console.splitlines():
    line = line.rstrip("\r")
    m = re.fullmatch(r"TPM PCR (\d+) (\w+) (\S+)", line)
    if m:
        pcrs[(m[2], m[1])] = m[3]
        continue
    m = re.fullmatch(r"TPM event (\d+) ([0-9a-f]+)((?: \w+=[0-9a-f]+)*) data=([0-9a-f]*)", line)
    if m:
        digests = dict(d.split("=") for d in m[3].split())
        events.append({"pcr": int(m[1]), "type": int(m[2], 16), "digests": digests,
                       "data": m[4]})
        continue
    m = re.search(r"Measured (\d+) events into the TPM", line)
    if m:
        measured = int(m[1])
if "TPM event log unreadable" in console:
    problems.append("the loader could not read the event log")

for p in predictions:
    bank = p["bank"]
    for pcr, value in p["pcrs"].items():
        seen = pcrs.get((bank, pcr))
        if seen is None:
            problems.append(f"no {bank} value of PCR {pcr} reported")
        elif seen != value:
            problems.append(f"{bank} PCR {pcr} is {seen}, predicted {value}")

expected = predictions[0]["events"]
if measured != len(expected):
    problems.append(f"the loader measured {measured} events, predicted {len(expected)}")
if len(events) != len(expected):
    problems.append(f"the event log holds {len(events)} events in the loader's PCRs, "
                    f"predicted {len(expected)}")
for i, (seen, want) in enumerate(zip(events, expected)):
    for key in ("pcr", "type"):
        if seen[key] != want[key]:
            problems.append(f"event {i}: {key} {seen[key]}, predicted {want[key]}")
    if seen["data"] != want["event_data"]:
        problems.append(f"event {i}: logged data {seen['data']}, predicted {want['event_data']}")
    for p in predictions:
        got = seen["digests"].get(p["bank"])
        if got != p["events"][i]["digest"]:
            problems.append(f"event {i} ({want['description'] or 'separator'}): {p['bank']} "
                            f"digest {got}, predicted {p['events'][i]['digest']}")

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
