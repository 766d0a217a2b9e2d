"""Checks vesk's type stubs with mypy.

    check_types.py mypy     STUBS CACHE   mypy --strict takes uses.py and rejects each
                                          marked line of misuses.py, and nothing else
    check_types.py stubtest STUBS MODULE  the stubs agree with the built module (mypy's
                                          stubtest): every name, its kind and signature

STUBS is the folder that holds the package vesk with its stubs, MODULE the one that holds
the built package. Exits 77 (a skip) with the reason when mypy is not installed, or when
the built module is for another interpreter than mypy's.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SKIP = 77
ERROR = re.compile(r"^(?P<file>[^:]+):(?P<line>\d+): error: .*\[(?P<code>[a-z-]+)\]$")
MARK = re.compile(r"#\s*error:\s*(?P<code>[a-z-]+)\s*$")


def skip(reason: str) -> None:
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def program(name: str) -> str:
    path = shutil.which(name)
    if path is None:
        skip(f"{name} not found (Debian: apt-get install mypy)")
    assert path is not None
    return path


def expected_errors(source: Path) -> set[tuple[str, int, str]]:
    marks = set()
    for number, line in enumerate(source.read_text().splitlines(), start=1):
        mark = MARK.search(line)
        if mark:
            marks.add((source.name, number, mark["code"]))
    return marks


def check_mypy(stubs: Path, cache: Path) -> int:
    mypy = program("mypy")
    files = [HERE / "uses.py", HERE / "misuses.py"]
    env = dict(os.environ, MYPYPATH=str(stubs))
    result = subprocess.run(
        [mypy, "--strict", "--show-error-codes", "--no-error-summary", "--no-color-output",
         f"--cache-dir={cache}", *map(str, files)],
        env=env, cwd=HERE, capture_output=True, text=True)
    print(result.stdout, end="")
    print(result.stderr, end="", file=sys.stderr)
    got = set()
    for line in result.stdout.splitlines():
        error = ERROR.match(line)
        if error:
            got.add((Path(error["file"]).name, int(error["line"]), error["code"]))
    want = expected_errors(files[1])
    failed = False
    for name, line, code in sorted(want - got):
        print(f"FAIL: {name}:{line}: mypy took a misuse, expected an error [{code}]")
        failed = True
    for name, line, code in sorted(got - want):
        print(f"FAIL: {name}:{line}: an error [{code}] where none was expected")
        failed = True
    if not got and result.returncode != 0:
        print(f"FAIL: mypy exited with {result.returncode} without an error line")
        failed = True
    if failed:
        return 1
    print(f"mypy --strict: uses.py passes, misuses.py fails on its {len(want)} marked lines")
    return 0


def check_stubtest(stubs: Path, module: Path) -> int:
    # stubtest imports the module, so it runs on mypy's own interpreter, which must be one
    # that the built module is for.
    mypy = Path(program("mypy"))
    first = mypy.read_text(errors="replace").splitlines()[0]
    interpreter = first[2:].strip().split()[0] if first.startswith("#!") else sys.executable
    suffix = subprocess.run(
        [interpreter, "-c", "import sysconfig; print(sysconfig.get_config_var('EXT_SUFFIX'))"],
        capture_output=True, text=True, check=True).stdout.strip()
    if not (module / "vesk" / f"_vesk{suffix}").is_file():
        built = ", ".join(p.name for p in (module / "vesk").glob("_vesk*")) or "no module"
        skip(f"the build holds {built}, not one for mypy's interpreter {interpreter} "
             f"(_vesk{suffix})")
    env = dict(os.environ, MYPYPATH=str(stubs), PYTHONPATH=str(module))
    # In a folder of its own: stubtest leaves a .mypy_cache in the current one.
    with tempfile.TemporaryDirectory() as scratch:
        result = subprocess.run([interpreter, "-m", "mypy.stubtest", "--concise", "vesk"],
                                env=env, cwd=scratch)
    if result.returncode == 0:
        print("stubtest: the stubs agree with the built module")
    return result.returncode


def main() -> int:
    if len(sys.argv) != 4 or sys.argv[1] not in ("mypy", "stubtest"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, stubs, other = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
    if mode == "mypy":
        return check_mypy(stubs, other)
    return check_stubtest(stubs, other)


if __name__ == "__main__":
    sys.exit(main())
