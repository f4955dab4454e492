#!/usr/bin/env python3
"""Builds bench/RESULTS.md from what scripts/bench measured (hyperfine JSON, /usr/bin/time, strace
counts and the page-path lines of tavrino_bench_pages)."""
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys

out_dir, results_md, companies, years, layout, company, core, mem_n = sys.argv[1:9]
notes_file = os.path.join(os.path.dirname(os.path.abspath(__file__)), "RESULTS_NOTES.md")


def version(cmd):
    try:
        return subprocess.run(cmd, capture_output=True, text=True).stdout.strip().splitlines()[0]
    except Exception:
        return "?"


def cpu():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor()


def read(name):
    with open(os.path.join(out_dir, name)) as f:
        return f.read()


sizes = sorted({int(f.split("_")[1].split(".")[0]) for f in os.listdir(out_dir) if f.startswith("gen_") and
                f[4:-4].isdigit()})
tools = [t for t in ("ours", "sqlite3", "quick_check", "ledger", "hledger")
         if os.path.exists(os.path.join(out_dir, f"proc_{t}_{sizes[0]}.json"))]
proc, mem, threads, postings = {}, {}, {}, {}
for n in sizes:
    for t in tools:
        r = json.loads(read(f"proc_{t}_{n}.json"))["results"][0]
        proc[(t, n)] = (r["mean"] * 1000, (r["user"] + r["system"]) * 1000, len(r["times"]))
        mem[(t, n)] = int(read(f"mem_{t}_{n}.txt").split()[-1]) / 1024
for line in read("threads.tsv").splitlines():
    n, t, c = line.split("\t")
    threads[(t, int(n))] = int(c)
for line in read("postings.tsv").splitlines():
    n, c = line.split("\t")
    postings[int(n)] = int(c)
mem_kb, mem_secs = read("mem_statements.txt").split()[-2:]

pages = {}  # (n, page) -> lists
for line in read("pages.tsv").splitlines():
    n, _round, page, fw, fc, rw, rc, rows = line.split("\t")[:8]
    d = pages.setdefault((int(n), page), {"fw": [], "fc": [], "rw": [], "rc": [], "rows": rows})
    for k, v in (("fw", fw), ("fc", fc), ("rw", rw), ("rc", rc)):
        d[k].append(float(v))
page_names = ["open_ledger"]
for (n, p) in pages:
    if p not in page_names:
        page_names.append(p)

load = os.getloadavg()
L = []
w = L.append
w("# Benchmark results")
w("")
w(f"- Date: {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}; produced by `scripts/bench`.")
w(f"- Machine: {cpu()}, {os.cpu_count()} threads, shared; load average {load[0]:.1f} / {load[1]:.1f} / "
  f"{load[2]:.1f} (1, 5, 15 minutes) at the end of the run. Every timed process is pinned to core {core} "
  "(`taskset`), so wall time is one core's time.")
w(f"- Versions: {version(['ledger', '--version'])}; {version(['hledger', '--version'])}; "
  f"{version(['hyperfine', '--version'])}; SQLite {version(['sqlite3', '--version']).split(' ')[0]}")
w(f"- Books (bench/bench_books.cpp): {companies} companies, {years}, entered {layout} (month by month side by "
  "side: what a bookkeeper of many companies does), N vouchers of 4 balanced lines per company and year, "
  "200 leaf subjects, opening balances at the start, ~1 % trashed and ~5 % unaudited vouchers. "
  f"Timings are for company {company}, its last year.")
w("")
w("## Correctness gate")
w("")
for n in sizes:
    w(f"- N={n:,}: `{read(f'gate_{n}.txt').strip().splitlines()[-1]}`")
w("")
w("## Page load paths (ms; goal: first load ≤ 100, repeat ≤ 10)")
w("")
w("What each page model asks of the ledger when it loads (bench/bench_pages.cpp). First: the first call "
  "in a fresh process that has just opened the ledger (median of the processes; the file is in the "
  "OS cache). Repeat: the same load again, no write in between (median of five). `open_ledger` is the "
  "opening of the ledger that comes before any page of a freshly started program (median over every "
  "process; it has no repeat).")
w("")
w("| page | " + " | ".join(f"N={n:,} first / CPU" for n in sizes) + " | " +
  " | ".join(f"N={n:,} repeat / CPU" for n in sizes) + " |")
w("|---|" + "---:|" * (2 * len(sizes)))
over = False
for p in page_names:
    firsts, repeats = [], []
    for n in sizes:
        d = pages.get((n, p))
        if not d:
            firsts.append("–")
            repeats.append("–")
            continue
        fw, fc = statistics.median(d["fw"]), statistics.median(d["fc"])
        rw, rc = statistics.median(d["rw"]), statistics.median(d["rc"])
        if p == "open_ledger":
            firsts.append(f"{fw:.1f} / {fc:.1f}")
            repeats.append("–")
            continue
        firsts.append(f"{fw:.1f} / {fc:.1f}" + (" ✗" if fw > 100 else ""))
        repeats.append(f"{rw:.1f} / {rc:.1f}" + (" ✗" if rw > 10 else ""))
        over = over or fw > 100 or rw > 10
    w(f"| {p} | " + " | ".join(firsts) + " | " + " | ".join(repeats) + " |")
w("")
w("✗: over the goal." if over else "Every page within the goals.")
w("")
w("## Whole process against whole process, one core (hyperfine mean)")
w("")
w("`ours` is `tavrino_bench_report`: open the ledger file, build the last year's subject balance sheet of "
  "the company, print each leaf's balance. `ledger -f J bal --flat` and `hledger -f J bal` read the "
  "company's journal (all its years) and print the same balances; `sqlite3` is the plain scan floor: "
  "one `GROUP BY` of the company's live lines in the sqlite3 shell; `quick_check` is `PRAGMA quick_check` of the "
  "whole file in the sqlite3 shell, the check the ledger makes at an open unless the file is as its last clean close left it.")
w("")
w("| N | journal postings | program | wall ms | CPU ms | threads | peak MB | runs | wall ÷ ours |")
w("|---:|---:|---|---:|---:|---:|---:|---:|---:|")
for n in sizes:
    ours = proc[("ours", n)][0]
    for t in tools:
        wall, cpu_ms, runs = proc[(t, n)]
        w(f"| {n:,} | {postings.get(n, 0):,} | {t} | {wall:.1f} | {cpu_ms:.1f} | {threads.get((t, n), '?')} | "
          f"{mem[(t, n)]:.0f} | {runs} | {wall / ours:.1f}× |")
w("")
w("Goals: `ledger` ≥ 25× and `hledger` ≥ 100× our wall time, on the same core.")
w("")
w(f"## Peak memory of the three statements, one company-year of {int(mem_n) * 4:,} lines")
w("")
w(f"`tavrino_bench_report DIR YEAR --statements` (balance sheet, income and cash-flow statements of the "
  f"year): {int(mem_kb) / 1024:.0f} MB peak resident, {float(mem_secs):.2f} s wall on one core (goal ≤ 150 MB).")
w("")
if os.path.exists(notes_file):
    w(open(notes_file).read().rstrip())
    w("")
text = "\n".join(L) + "\n"
print(text)
with open(results_md, "w") as f:
    f.write(text)
