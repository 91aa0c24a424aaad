"""The package as users install it: by ``cmake --install`` (found beside the
installed library, nothing set in the environment) and by pip into a virtual
environment, offline. Both need the build directory (TARN_BUILD_DIR, set by
the test command)."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2] / "python"
BUILD = os.environ.get("TARN_BUILD_DIR")
CMAKE = os.environ.get("TARN_CMAKE", "cmake")

PROGRAM = """
import tarn, tarn._lib
with tarn.Model() as m:
    x = m.int_var(0, 9, "x")
    m += 2 * x == 8
    print(tarn._lib.library_path(), m.solve()[x])
"""

pytestmark = pytest.mark.skipif(not BUILD, reason="TARN_BUILD_DIR names no build")


def run(command, env=None, cwd=None):
    result = subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True,
                            timeout=240)
    assert result.returncode == 0, f"{command} failed:\n{result.stdout}{result.stderr}"
    return result.stdout


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("TARN_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH")}
    env.update(extra)
    return env


def test_cmake_install_puts_the_package_beside_a_link_to_the_library(tmp_path):
    prefix = tmp_path / "prefix"
    run([CMAKE, "--install", BUILD, "--prefix", str(prefix)])
    packages = list(prefix.glob("lib*/python3*/site-packages/tarn"))
    assert len(packages) == 1, packages
    package = packages[0]
    assert (package / "py.typed").exists() and (package / "libtarn.so").is_symlink()
    output = run([sys.executable, "-c", PROGRAM],
                 env=clean_env(PYTHONPATH=str(package.parent)), cwd=tmp_path)
    path, value = output.split()
    assert Path(path).resolve().is_relative_to(prefix.resolve()) and value == "4"


def test_pip_installs_offline_into_a_virtual_environment(tmp_path):
    for module in ("pip", "setuptools", "wheel", "venv"):
        if subprocess.run([sys.executable, "-c", f"import {module}"],
                          capture_output=True).returncode != 0:
            pytest.skip(f"this interpreter has no {module}")
    source = tmp_path / "python"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns("build", "*.egg-info",
                                                                  "__pycache__"))
    venv = tmp_path / "venv"
    # The system's site packages bring setuptools and wheel, the build's
    # needs, without a download.
    run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)])
    python = str(venv / "bin" / "python")
    run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--quiet",
         str(source)], env=clean_env())
    library = os.environ["TARN_LIBRARY"]
    output = run([python, "-c", PROGRAM], env=clean_env(TARN_LIBRARY=library), cwd=tmp_path)
    assert output.split() == [library, "4"]
    run([python, "-c", "import tarn, pathlib; "
         "assert (pathlib.Path(tarn.__file__).parent / 'py.typed').exists()"],
        env=clean_env(TARN_LIBRARY=library))
    # Without the library anywhere, the import says where it looked.
    missing = subprocess.run([python, "-c", "import tarn"], env=clean_env(), cwd=tmp_path,
                             capture_output=True, text=True)
    assert missing.returncode != 0 and "TARN_LIBRARY" in missing.stderr
