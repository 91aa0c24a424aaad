"""Every Python program of docs/python.md is run; each must exit with status 0
and print exactly the ```text block that follows it. ```sh blocks (the
installation commands, exercised by test_install.py) are not run; any other
kind of block is refused, so that the guide holds nothing unchecked."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import subprocess_env

GUIDE = Path(__file__).resolve().parents[2] / "docs" / "python.md"
FENCE = re.compile(r"^```(\w*)\n(.*?)^```\n", re.S | re.M)


def programs():
    """(first line number, program, expected output) for every program."""
    text = GUIDE.read_text()
    blocks = [(m.group(1), m.group(2), text.count("\n", 0, m.start()) + 1)
              for m in FENCE.finditer(text)]
    found = []
    for i, (kind, body, line) in enumerate(blocks):
        if kind == "python":
            following = blocks[i + 1] if i + 1 < len(blocks) else None
            if not following or following[0] != "text":
                raise AssertionError(f"python.md:{line}: a program without its output")
            found.append((line, body, following[1]))
        elif kind not in ("text", "sh"):
            raise AssertionError(f"python.md:{line}: a ```{kind} block")
    return found


PROGRAMS = programs()


def test_the_guide_has_the_four_examples():
    text = GUIDE.read_text()
    for title in ("## N-queens", "## Sudoku", "## Job shop", "## Rostering"):
        assert title in text
    assert len(PROGRAMS) >= 4


@pytest.mark.parametrize("line, program, expected", PROGRAMS,
                         ids=[f"line{p[0]}" for p in PROGRAMS])
def test_guide_program(tmp_path, line, program, expected):
    path = tmp_path / f"python_md_line{line}.py"
    path.write_text(program)
    result = subprocess.run([sys.executable, str(path)], env=subprocess_env(),
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == expected
