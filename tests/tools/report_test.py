#!/usr/bin/env python3
"""Tests of tarn-profile-report.

  format  the tool on well-formed and malformed profiles
  render  the page in headless Chromium: the script sorts it and the hottest
          row comes first (exit 77, skipped, where Chromium cannot start)
  queens  the page made from `queens 8 --profile`: its row of most calls is one
          of the example's all-different constraints, at the line posting it,
          and the rows of constraints posted in a loop differ by variables
"""

import argparse
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

PROFILE = """Tarn Profiler: Constraint 1.0
Tarn Version: 3.8.0
start_time: 100
end_time: 160
platform: linux
arch: x86_64
format: elf_dwarf
__DATA__
/src/model.c\t12\t0x4011aa\tbuild\tcs_Le\t40\t2
/src/model.c\t14\t0x4011c0\tbuild\tcs_AllNeq\t900\t45
\tcs_Neq\t7\t0
custom\ttext with tabs\tcs_Eq\t-1\t0
"""

# The same run with the fields that follow the counts: time and variables.
# A quarter of a second, most of it in the constraint with the fewest calls.
TIMED_PROFILE = """Tarn Profiler: Constraint 1.0
Tarn Version: 3.8.0
start_time: 100
end_time: 100
platform: linux
arch: x86_64
format: elf_dwarf
enabled_ms: 250.000
extra_fields: time_ms\tvariables
__DATA__
/src/model.c\t12\t0x4011aa\tshop::post(CSint*, CSint*)\tcs_Le\t40\t2\t200.500000\tstart[1], end[0]
/src/model.c\t12\t0x4011aa\tshop::post(CSint*, CSint*)\tcs_Le\t40\t2\t0.000250\tstart[2], end[1]
/src/model.c\t14\t0x4011c0\tbuild\tcs_AllNeq\t900\t45\t12.000000\tq[0], q[1] and 6 more
custom\ttext with tabs\tcs_Eq\t7\t0\t0.000000\t
"""


class Rows(html.parser.HTMLParser):
    """The cells of every row of the page's table body, and the body's data."""

    def __init__(self):
        super().__init__()
        self.rows, self.body, self.in_body, self.cell = [], {}, False, None

    def handle_starttag(self, tag, attributes):
        if tag == "body":
            self.body = dict(attributes)
        elif tag == "tbody":
            self.in_body = True
        elif tag == "tr" and self.in_body:
            self.rows.append([])
        elif tag == "td" and self.in_body:
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "tbody":
            self.in_body = False
        elif tag == "td" and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def rows_of(page):
    parser = Rows()
    parser.feed(page)
    return parser


def run_tool(tool, work, text, name="profile.txt"):
    path = os.path.join(work, name)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    out = os.path.join(work, name + ".html")
    if os.path.exists(out):
        os.remove(out)
    result = subprocess.run([sys.executable, tool, path, "-o", out],
                            capture_output=True, text=True)
    page = open(out, encoding="utf-8").read() if os.path.exists(out) else None
    return result, page


failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, file=sys.stderr)


def test_format(tool, work):
    result, page = run_tool(tool, work, PROFILE)
    check(result.returncode == 0 and not result.stderr, f"well-formed: {result.stderr}")
    rows = rows_of(page).rows
    # -1 is the largest count, wrapped: 4294967295 calls.
    check([r[0] for r in rows] == ["cs_Eq", "cs_AllNeq", "cs_Le", "cs_Neq"],
          f"rows by calls, most first: {rows}")
    check(rows[1] == ["cs_AllNeq", "model.c:14", "build", "900", "45", "5.0 %"],
          f"a default locator's row: {rows[1]}")
    eq = [r for r in rows if r[0] == "cs_Eq"][0]
    check(eq[1] == "custom\ttext with tabs" and eq[3] == "4294967295",
          f"a custom locator's text kept whole, counts unsigned: {eq}")
    check([r for r in rows if r[0] == "cs_Neq"][0][1] == "(no call site)", "empty locator")
    check("<svg" in page and "model.c:14 cs_AllNeq" in page, "chart of the hottest sites")
    check("<script" in page and "http" not in page.replace('http://www.w3.org/2000/svg', ""),
          "self-contained page")

    header = PROFILE.split("__DATA__\n")[0] + "__DATA__\n"
    malformed = [
        ("empty file", "", 1),
        ("not a profile", "hello\n", 1),
        ("header line without a colon", "Tarn Profiler: Constraint 1.0\nbroken\n__DATA__\n", 2),
        ("no data marker", "Tarn Profiler: Constraint 1.0\nTarn Version: 3.8.0\n", 3),
        ("too few fields", header + "a\tb\t1\n", 9),
        ("calls not a number", header + "/a.c\t1\t0x1\tf\tcs_Le\tmany\t0\n", 9),
        ("failures not a number", header + "x\tcs_Le\t1\t2\t3\n" + "x\tcs_Le\t1\t\n", 10),
        ("empty kind", header + "x\t\t1\t0\n", 9),
        ("count out of range", header + "x\tcs_Le\t99999999999\t0\n", 9),
        ("last line cut", header + "x\tcs_Le\t1\t0", 9),
    ]
    for name, text, line in malformed:
        result, page = run_tool(tool, work, text, "bad.txt")
        message = result.stderr.strip()
        check(result.returncode != 0, f"{name}: exit status {result.returncode}")
        check(message.count("\n") == 0 and f": line {line}: " in message,
              f"{name}: one message naming line {line}: {message!r}")
        check(page is None, f"{name}: no page written")
    result = subprocess.run([sys.executable, tool, os.path.join(work, "missing.txt")],
                            capture_output=True, text=True)
    check(result.returncode != 0 and "missing.txt" in result.stderr, "missing file")
    # Whole seconds from an old profile: a run within one second is not "0 s".
    check("<dt>duration</dt><dd>60 s</dd>" in page_of(tool, work, PROFILE), "duration 60 s")
    quick = PROFILE.replace("end_time: 160", "end_time: 100")
    check("<dt>duration</dt><dd>under 1 s</dd>" in page_of(tool, work, quick),
          "a run within one second")


def page_of(tool, work, text):
    return run_tool(tool, work, text, "page.txt")[1] or ""


def test_timed_format(tool, work):
    result, page = run_tool(tool, work, TIMED_PROFILE, "timed.txt")
    check(result.returncode == 0 and not result.stderr, f"timed profile: {result.stderr}")
    rows = rows_of(page).rows
    check([r[0] for r in rows] == ["cs_Le", "cs_AllNeq", "cs_Le", "cs_Eq"],
          f"rows by time, most first: {rows}")
    check(rows[0] == ["cs_Le", "model.c:12", "shop::post(CSint*, CSint*)", "40", "2", "5.0 %",
                      "200.500", "start[1], end[0]"], f"a timed row: {rows[0]}")
    check(rows[2][6:] == ["0.00025", "start[2], end[1]"],
          f"a short time in milliseconds, and the variables that tell the row apart: {rows[2]}")
    check(rows[3][1] == "custom\ttext with tabs" and rows[3][7] == "", f"no variables: {rows[3]}")
    check("<dt>duration</dt><dd>250.000 ms</dd>" in page, "a quarter second shown in ms, not 0 s")
    check("<dt>time in handlers</dt><dd>212.500 ms</dd>" in page, "time in handlers")
    check("model.c:12 cs_Le" in page and "200.500 ms" in page, "chart of the sites by time")
    check('data-first="time"' in page, "first sorted by time")

    header = TIMED_PROFILE.split("__DATA__\n")[0] + "__DATA__\n"
    malformed = [
        ("time not a number", header + "x\tcs_Le\t1\t0\tslow\tx\n", 11),
        ("negative time", header + "x\tcs_Le\t1\t0\t-1.0\tx\n", 11),
        ("extra fields missing", header + "x\tcs_Le\t1\t0\n", 11),
    ]
    for name, text, line in malformed:
        result, page = run_tool(tool, work, text, "bad.txt")
        message = result.stderr.strip()
        check(result.returncode != 0 and f": line {line}: " in message,
              f"{name}: one message naming line {line}: {message!r}")


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def render(page_path):
    """The DOM of the page after its script ran, or None with a reason."""
    browser = chromium()
    if not browser:
        return None, "no Chromium found"
    with tempfile.TemporaryDirectory() as profile_dir:
        command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", f"--user-data-dir={profile_dir}"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")
        command += ["--dump-dom", "file://" + os.path.abspath(page_path)]
        try:
            result = subprocess.run(command, capture_output=True, text=True, timeout=90)
        except (OSError, subprocess.TimeoutExpired) as error:
            return None, f"Chromium did not run: {error}"
    if result.returncode != 0 or "<html" not in result.stdout:
        return None, f"Chromium could not start (status {result.returncode}): {result.stderr[-500:]}"
    return result.stdout, None


def test_render(tool, work):
    # Written least hot first: the page's script must sort it.
    text = PROFILE.replace("custom\ttext with tabs\tcs_Eq\t-1\t0\n", "")
    result, page = run_tool(tool, work, text, "render.txt")
    check(result.returncode == 0, "page written")
    dom, reason = render(os.path.join(work, "render.txt.html"))
    if dom is None:
        print(f"SKIPPED: {reason}")
        sys.exit(SKIP)
    parsed = rows_of(dom)
    check(parsed.body.get("data-sorted") == "calls", f"the script sorted by calls: {parsed.body}")
    check(parsed.rows and parsed.rows[0][:4] == ["cs_AllNeq", "model.c:14", "build", "900"],
          f"hottest row first in the rendered page: {parsed.rows[:1]}")
    # With times, the script sorts by time: the short-lived cs_Le comes last.
    lines = TIMED_PROFILE.split("\n")
    data = lines.index("__DATA__") + 1
    text = "\n".join(lines[:data] + list(reversed(lines[data:-1]))) + "\n"
    run_tool(tool, work, text, "timed-render.txt")
    dom, reason = render(os.path.join(work, "timed-render.txt.html"))
    check(dom is not None, f"timed page rendered: {reason}")
    parsed = rows_of(dom or "")
    check(parsed.body.get("data-sorted") == "time", f"the script sorted by time: {parsed.body}")
    check([r[6] for r in parsed.rows] == ["200.500", "12.000", "0.00025", "0.000"],
          f"rows by time in the rendered page: {parsed.rows}")


def test_queens(tool, work, queens, source):
    profile = os.path.join(work, "queens.txt")
    result = subprocess.run([queens, "8", "--profile", profile], capture_output=True, text=True)
    check(result.returncode == 0 and "solutions: 92" in result.stdout, "queens ran")
    result, page = run_tool(tool, work, open(profile, encoding="utf-8").read(), "queens.txt")
    check(result.returncode == 0, f"page made: {result.stderr}")
    lines = open(source, encoding="utf-8").read().split("\n")
    posting = {i + 1 for i, line in enumerate(lines) if "cs_AllNeq(" in line}
    # By calls: the page puts the most time first, which a busy machine can
    # shuffle.
    hottest = max(rows_of(page).rows, key=lambda row: int(row[3]))
    site, _, line = hottest[1].rpartition(":")
    check(hottest[0] == "cs_AllNeq" and site == "queens.c" and int(line) in posting,
          f"hottest row {hottest} is an all-different posted at one of lines {sorted(posting)}")
    # The additions posted in a loop, at one line, are told apart by their
    # variables.
    sums = [r for r in rows_of(page).rows if r[0] == "cs_Add"]
    variables = [r[7] for r in sums]
    check(len(sums) > 2 and len(set(variables)) == len(sums) and all(variables),
          f"each cs_Add row names its own variables: {variables}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["format", "render", "queens"])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--queens")
    parser.add_argument("--source")
    args = parser.parse_args()
    work = os.path.join(args.work, args.what)
    os.makedirs(work, exist_ok=True)
    if args.what == "format":
        test_format(args.tool, work)
        test_timed_format(args.tool, work)
    elif args.what == "render":
        test_render(args.tool, work)
    else:
        test_queens(args.tool, work, args.queens, args.source)
    if failures:
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
