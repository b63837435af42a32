#!/usr/bin/env python3
"""Levels, upward includes and include cycles of the loader and the tool.

A unit is a header and the .cc of the same name (a .cc without a header is a
unit of its own). A unit's level is one above the highest unit its header
includes (0 when its header includes no unit of the tree); a unit without a
header stands one above everything it includes. An include is upward when
the including unit stands lower than the unit it includes: an
implementation reaching above the level its interface gives it. A cycle is
a set of units that reach each other through their includes (header and
.cc alike).

Usage: scripts/include-levels.py [--list] [ROOT...]   (default: server/src
tools); --list prints every unit with its level, each upward include and
each cycle's units. Exits 0; the last line gives the figures.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".h", ".cc")


def repo_root():
    return os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_files(repo, roots):
    files = {}
    for root in roots:
        for folder, _, names in os.walk(os.path.join(repo, root)):
            for name in names:
                if name.endswith(SOURCES):
                    path = os.path.relpath(os.path.join(folder, name), repo)
                    with open(os.path.join(repo, path), encoding="utf-8",
                              errors="replace") as f:
                        files[path] = INCLUDE.findall(f.read())
    return files


def resolve(path, target, files, search):
    """The tree file an include names: beside the includer, then on the
    include path (server/src, tools); None for a file outside the tree."""
    for base in [os.path.dirname(path)] + search:
        candidate = os.path.normpath(os.path.join(base, target))
        if candidate in files:
            return candidate
    return None


def unit_of(path):
    return os.path.splitext(path)[0]


def strongly_connected(nodes, edges):
    """Tarjan's algorithm, iterative; returns a list of sets."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for succ in successors:
                if succ not in index:
                    index[succ] = low[succ] = counter[0]
                    counter[0] += 1
                    stack.append(succ)
                    on_stack.add(succ)
                    work.append((succ, iter(sorted(edges.get(succ, ())))))
                    advanced = True
                    break
                if succ in on_stack:
                    low[node] = min(low[node], index[succ])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.add(member)
                    if member == node:
                        break
                result.append(component)
    return result


def interface_rank(units, interface_edges):
    """Longest path over the header includes; header cycles share a rank."""
    components = strongly_connected(units, interface_edges)
    component_of = {u: i for i, c in enumerate(components) for u in c}
    rank = {}
    # Tarjan yields components sinks first, so one pass suffices.
    for i, component in enumerate(components):
        rank[i] = max((rank[component_of[v]] + 1 for u in component
                       for v in interface_edges.get(u, ())
                       if component_of[v] != i), default=0)
    return {u: rank[component_of[u]] for u in units}


def layered(units, all_edges, interface_edges):
    """Levels over every include; inside a cycle the units keep the order
    their headers give them and an include against that order is upward."""
    rank = interface_rank(units, interface_edges)
    components = strongly_connected(units, all_edges)
    component_of = {u: i for i, c in enumerate(components) for u in c}
    order = {u: (rank[u], u) for u in units}
    upward = set()
    for u in units:
        for v in all_edges.get(u, ()):
            if component_of[u] == component_of[v] and order[v] > order[u]:
                upward.add((u, v))
    level = {}
    for component in components:  # sinks first
        for u in sorted(component, key=lambda u: order[u]):
            level[u] = max((level[v] + 1 for v in all_edges.get(u, ())
                            if (u, v) not in upward), default=0)
    return level, upward


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--list", action="store_true")
    parser.add_argument("roots", nargs="*", default=["server/src", "tools"])
    args = parser.parse_args()

    repo = repo_root()
    files = read_files(repo, args.roots)
    search = ["server/src", "tools"]

    units = {unit_of(p) for p in files}
    interface_edges, all_edges, arrows = {}, {}, []
    for path, includes in sorted(files.items()):
        for target in includes:
            found = resolve(path, target, files, search)
            if found is None:
                continue
            src, dst = unit_of(path), unit_of(found)
            if src == dst:
                continue
            arrows.append((path, found))
            all_edges.setdefault(src, set()).add(dst)
            if path.endswith(".h"):
                interface_edges.setdefault(src, set()).add(dst)

    level, upward_units = layered(units, all_edges, interface_edges)
    upward = [(a, b) for a, b in arrows
              if (unit_of(a), unit_of(b)) in upward_units]
    cycles = [c for c in strongly_connected(units, all_edges) if len(c) > 1]

    if args.list:
        for u in sorted(units, key=lambda u: (level[u], u)):
            print(f"{level[u]:3} {u}")
        for a, b in upward:
            print(f"up  {a} -> {b}")
        for c in cycles:
            print("cycle " + " ".join(sorted(c)))
    for root in args.roots:
        inside = [u for u in units if u.startswith(root.rstrip("/") + "/")]
        own = [(a, b) for a, b in arrows if a.startswith(root.rstrip("/") + "/")]
        print(f"{root}: {len(inside)} units, "
              f"{len({level[u] for u in inside})} levels, {len(own)} include arrows, "
              f"{sum(1 for a, _ in upward if a.startswith(root.rstrip('/') + '/'))} upward, "
              f"{sum(1 for c in cycles if any(u.startswith(root.rstrip('/') + '/') for u in c))} cycles")
    print(f"include levels: {len(units)} units, {len(set(level.values()))} levels, "
          f"{len(arrows)} include arrows, {len(upward)} upward, {len(cycles)} cycles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
