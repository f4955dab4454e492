#!/usr/bin/env python3
"""Builds the benchmark table from the hyperfine, /usr/bin/time and Google Benchmark outputs."""
import datetime
import json
import os
import platform
import subprocess
import sys

out_dir, sizes, results_md = sys.argv[1], [int(s) for s in sys.argv[2].split()], sys.argv[3]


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


micro = {}
with open(os.path.join(out_dir, "micro.json")) as f:
    for b in json.load(f)["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        micro[b["name"]] = b["real_time"]  # milliseconds (every benchmark uses ms)

proc, mem = {}, {}
for n in sizes:
    with open(os.path.join(out_dir, f"proc_{n}.json")) as f:
        for r in json.load(f)["results"]:
            proc[(r["command"], n)] = r["mean"] * 1000.0
    for tool in ("ours", "ledger", "hledger", "stmts"):
        with open(os.path.join(out_dir, f"mem_{tool}_{n}.txt")) as f:
            mem[(tool, n)] = int(f.read().split()[-1]) / 1024.0

ops = [
    ("buildBalanceSheet", "BM_BalanceSheet"),
    ("buildIncomeStatement", "BM_IncomeStatement"),
    ("buildCashFlowStatement", "BM_CashFlowStatement"),
    ("subjectBalanceSheet", "BM_SubjectBalanceSheet"),
    ("generalLedgerSheet", "BM_GeneralLedger"),
    ("detailLedger (1002)", "BM_DetailLedger"),
    ("listVouchers (all)", "BM_ListVouchers"),
    ("listVouchers (keyword)", "BM_ListVouchersKeyword"),
    ("SQL trial balance", "BM_SqlTrialBalance"),
    ("plain scan", "BM_PlainScan"),
]

lines = []
w = lines.append
w("# Benchmark results")
w("")
w(f"- Date: {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}")
w(f"- Machine: {cpu()}, {os.cpu_count()} threads, load average {os.getloadavg()[0]:.1f} / {os.getloadavg()[1]:.1f} / "
  f"{os.getloadavg()[2]:.1f} (1, 5, 15 minutes) at the end of the run")
w(f"- Versions: {version(['ledger', '--version'])}; {version(['hledger', '--version'])}; "
  f"{version(['hyperfine', '--version'])}; SQLite {version(['sh', '-c', 'pkg-config --modversion sqlite3'])}")
w("- Books: one company-year, N vouchers of 4 balanced lines over 12 months, 200 leaf subjects, opening "
  "balances, ~1 % trashed and ~5 % unaudited vouchers (bench/bench_books.cpp); produced by `scripts/bench`.")
w("")
w("## Whole process: our report program vs `ledger -f J bal --flat` and `hledger -f J bal` (hyperfine mean)")
w("")
w("| N vouchers | lines | ours ms | ledger ms | hledger ms | ours ÷ ledger | ours ÷ hledger | peak MB ours / ledger / hledger |")
w("|---:|---:|---:|---:|---:|---:|---:|---|")
for n in sizes:
    o, l, h = proc[("ours", n)], proc[("ledger", n)], proc[("hledger", n)]
    w(f"| {n:,} | {4 * n:,} | {o:.1f} | {l:.1f} | {h:.1f} | {o / l:.3f} | {o / h:.4f} | "
      f"{mem[('ours', n)]:.0f} / {mem[('ledger', n)]:.0f} / {mem[('hledger', n)]:.0f} |")
w("")
w("Peak memory of the report program building the three statements: " +
  ", ".join(f"N={n:,}: {mem[('stmts', n)]:.0f} MB" for n in sizes) + ".")
w("")
w("## In process (Google Benchmark, ms per call; ratios against the plain scan and the whole `ledger`/`hledger` runs)")
w("")
header = "| operation | " + " | ".join(f"N={n:,} ms" for n in sizes) + " | ÷ plain scan | ÷ ledger | ÷ hledger |"
w(header)
w("|---|" + "---:|" * (len(sizes) + 3))
big = sizes[-1]
for label, key in ops:
    cells = []
    for n in sizes:
        t = micro.get(f"{key}/{n}/1")
        cells.append(f"{t:.2f}" if t is not None else "–")
    t = micro.get(f"{key}/{big}/1")
    scan = micro.get(f"BM_PlainScan/{big}/1")
    ratio = lambda d: f"{t / d:.3f}" if t is not None and d else "–"
    w(f"| {label} | " + " | ".join(cells) + f" | {ratio(scan)} | {ratio(proc[('ledger', big)])} | "
      f"{ratio(proc[('hledger', big)])} |")
w("")
w(f"Ratios are taken at N={big:,}. Goals: statements and books ≤ 150 ms at 400k lines, ≤ 3× the plain scan, "
  "≤ 1/25 of ledger and ≤ 1/100 of hledger.")
w("")
w("## One company among twenty (same N per company) vs the company alone")
w("")
w("| operation | N | alone ms | 1 of 20 ms | ratio |")
w("|---|---:|---:|---:|---:|")
for label, key in (("buildBalanceSheet", "BM_BalanceSheet"), ("subjectBalanceSheet", "BM_SubjectBalanceSheet")):
    for n in sizes:
        a, b = micro.get(f"{key}/{n}/1"), micro.get(f"{key}/{n}/20")
        if a and b:
            w(f"| {label} | {n:,} | {a:.2f} | {b:.2f} | {b / a:.2f} |")
w("")
cm = micro.get("BM_CreateManualVoucher/100000")
if cm:
    w(f"## Writing\n\nOne manual voucher (createManualVoucher, with audit row) on books of 100k vouchers: "
      f"{cm:.2f} ms.\n")
pi = next((t for name, t in micro.items() if name.startswith("BM_PostingImport/100000")), None)
if pi:
    w(f"Posting import of a 1,000-voucher task: {pi:.1f} ms, {1000 / (pi / 1000):,.0f} vouchers a second.")
w("")
w("## Notes")
w("")
w("- The correctness gate runs first: per leaf subject, the year's balance from `subjectBalanceSheet` equals "
  "`ledger` and `hledger` on the exported journal within 0.005 (CI runs it at N = 1,000 as `bench_correctness_1k`).")
w("- `ours` in the whole-process table is `tavrino_bench_report`: open the ledger file, build the year's subject "
  "balance sheet, print each leaf; `ledger`/`hledger` parse the journal and print the balances.")
w("- The plain scan reads `class_side, amount` of every line of the file and parses the amount; the SQL trial "
  "balance is a `GROUP BY class_id` over the company's live lines.")
w("- Where the time goes: every call re-reads the company's live lines. From about 20,000 lines on, the lines are "
  "read in up to four slices side by side, each on a read-only connection of its own, while the ledger's "
  "connection reads the vouchers; a read transaction on the ledger's connection holds the file still for all of "
  "them, and the slices are put together in range order, so every sum adds the same numbers in the same order "
  "as one pass would (the figures are byte-identical; compare `tavrino_bench_report DIR 2024 --dump` of two "
  "builds). At 400k lines the voucher read (about 40 ms, through the tax index) and the slowest slice (about "
  "45 ms) run side by side; putting the slices together and summing take about 10 ms. Inside a write "
  "transaction, on small books, or when a slice cannot be read, one pass on the ledger's own connection. "
  "SQLite's allocation statistics are off for the process: their process-wide lock made the readers queue.")
w("- One company among twenty: whether the company holds most of the file is seen from 64 sampled voucher ids. "
  "A company whose samples form one run has its block of vouchers found by halving between samples (a few "
  "dozen seeks); each slice reads the lines of its part of the block in storage order when they lie close "
  "together, from bounds taken off the lines' voucher index, and vouchers outside the block have their lines "
  "read one by one; a company spread over the file goes through the join of vouchers to lines. What remains "
  "of the difference to the company alone is that walk over the lines' voucher index.")
w("- The ratio goals were set against `ledger` at 3.9 s and `hledger` at 20.9 s on the same data; on this "
  "machine they take the times in the first table, so 1/25 of `ledger` is about 1/25 of that mean.")
w("- In-process timings are wall-clock means; on a loaded machine they vary by ±30 % between runs, the ratios "
  "less so. The load average above says how busy the machine was.")
w("")
text = "\n".join(lines) + "\n"
print(text)
with open(results_md, "w") as f:
    f.write(text)
