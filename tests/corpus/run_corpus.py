#!/usr/bin/python3
"""Runs the whole corpus: the programs generate_programs.py writes and every sample program the
interpreter's package installs, each with flat, bull and ball tools of two sizes (a turning program
with round inserts of two sizes), a few at a time.
Prints the table in Markdown, writes it to BUILD/corpus.md, and exits 1 when any case fails.

    run_corpus.py BUILD [--jobs N] [--time-limit SECONDS] [--only REGEX]

A case is zelmo_corpus_case (corpus_case.cpp says what passes). A program outside what the height
map checks (the interpreter stops on it with that tool, no feed, the A axis) is listed under the
table with its tools, and fails nothing.
"""

import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = "/usr/share/linuxcnc/ncfiles"
# (name, diameter, corner), mm.
TOOLS = [("flat 6", 6, 0), ("flat 10", 10, 0), ("bull 6 r1", 6, 1), ("bull 10 r2", 10, 2),
         ("ball 6", 6, 3), ("ball 10", 10, 5)]
# Turning inserts for the programs that turn: round ones by nose diameter, and a 55-degree rhombic
# one (nose radius 0.8) as a right hand turning tool.
INSERTS = [("insert 1.6", 1.6, "insert"), ("insert 2.4", 2.4, "insert"),
           ("DNMG150608", 1.6, "DNMG150608")]
# What a case says of a milling tool on a turning program, or an insert on a milling program.
OTHER_KIND = ("a turning program", "a milling program")
PASS, FAIL, UNCHECKED = 0, 1, 3


def programs(build):
    generated = os.path.join(build, "corpus", "programs")
    subprocess.run([sys.executable, os.path.join(HERE, "generate_programs.py"), generated],
                   check=True)
    found = [os.path.join(generated, n) for n in sorted(os.listdir(generated)) if n.endswith(".ngc")]
    if os.path.isdir(SAMPLES):
        found += [os.path.join(SAMPLES, n) for n in sorted(os.listdir(SAMPLES))
                  if n.endswith(".ngc")]
    return found


def run_case(build, program, tool, time_limit):
    name, diameter, corner = tool
    work = os.path.join(build, "corpus", "work",
                        os.path.basename(program) + "-" + name.replace(" ", "_"))
    command = [os.path.join(build, "bin", "zelmo_corpus_case"), os.path.join(build, "bin", "zelmo"),
               program, work, str(diameter), str(corner), str(time_limit)]
    started = time.monotonic()
    try:
        # The case limits zelmo itself; this guards the height map and the solids' check too.
        done = subprocess.run(command, capture_output=True, text=True, timeout=3 * time_limit + 60)
        row = json.loads(done.stdout.strip().splitlines()[-1])
        code = done.returncode
    except subprocess.TimeoutExpired:
        row, code = {"verdict": "fail", "reason": "the case itself timed out"}, FAIL
    except (ValueError, IndexError):
        row, code = {"verdict": "fail", "reason": "the case printed no row: " +
                     (done.stderr.strip().splitlines() or [""])[-1]}, FAIL
    row["tool"] = name
    row["program"] = os.path.basename(program)
    # The table names a program by its file name, in its messages too.
    row["reason"] = row["reason"].replace(program, row["program"])
    row["wall"] = time.monotonic() - started
    return code, row


def cell(value, form):
    return "" if value is None else form.format(value)


def table(rows, unchecked, time_limit):
    lines = ["| program | tool | exit | zelmo s | removed mm3 | height map mm3 | map s | diff % "
             "| valid | result |", "|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        diff = r.get("relative")
        valid = r.get("valid")
        lines.append("| {} | {} | {} | {} | {} | {} | {} | {} | {} | {} |".format(
            r["program"], r["tool"], cell(r.get("exit"), "{:.0f}"), cell(r.get("seconds"), "{:.1f}"),
            cell(r.get("removed"), "{:.1f}"), cell(r.get("height_map"), "{:.1f}"),
            cell(r.get("height_map_seconds"), "{:.1f}"), cell(None if diff is None else 100 * diff,
                                                              "{:+.2f}"),
            "" if valid is None else ("yes" if valid else "no"),
            "pass" if r["verdict"] == "pass" else "**fail**: " + r["reason"].replace("|", "/")[:120]))
    passed = sum(r["verdict"] == "pass" for r in rows)
    lines += ["", f"{passed} of {len(rows)} cases pass (limit {time_limit:g} s a run; a flat tool "
              "within 1 %, a corner radius within 2 %)."]
    if unchecked:
        lines += ["", "Not checked:", ""]
        for program in sorted(unchecked):
            for reason, tools in sorted(unchecked[program].items()):
                named = "every tool" if len(tools) == len(TOOLS + INSERTS) else ", ".join(
                    t[0] for t in TOOLS + INSERTS if t[0] in tools)
                lines.append(f"- {program} ({named}): {reason}")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--time-limit", type=float, default=300)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    chosen = [p for p in programs(build) if re.search(args.only, os.path.basename(p))]

    rows, unchecked = [], {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        # Every tool on every program: whether the interpreter takes a program can hang on the
        # tool (a cutter compensation entry shorter than its radius).
        cases = [pool.submit(run_case, build, p, t, args.time_limit)
                 for p in chosen for t in TOOLS + INSERTS]
        for future in concurrent.futures.as_completed(cases):
            code, row = future.result()
            if code != UNCHECKED:
                rows.append(row)
                print(f"{row['program']} {row['tool']}: {row['verdict']} {row['reason']}",
                      flush=True)
            elif not row["reason"].startswith(OTHER_KIND):
                unchecked.setdefault(row["program"], {}).setdefault(row["reason"], []).append(
                    row["tool"])

    order = {t[0]: k for k, t in enumerate(TOOLS + INSERTS)}
    rows.sort(key=lambda r: (r["program"], order[r["tool"]]))
    text = table(rows, unchecked, args.time_limit)
    with open(os.path.join(build, "corpus.md"), "w") as f:
        f.write(text)
    print(text)
    return 1 if any(r["verdict"] != "pass" for r in rows) or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
