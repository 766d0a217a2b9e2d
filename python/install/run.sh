#!/usr/bin/env bash
# Installs the Python package as its users do and tests the installed module outside the
# source tree:
#   - a clean clone of this checkout's HEAD, a fresh virtual environment of Debian's
#     python3 (with its system packages: setuptools, wheel, pytest), and
#     pip install --no-build-isolation --no-index, so nothing from the package index;
#   - pip wheel gives a wheel tagged for the interpreter and the platform, holding the
#     module, the stubs and py.typed; the build left nothing in the clone but build/;
#   - the module imports from the environment, not from a source tree, and the package's
#     pytest suite, copied out of the clone, passes on it;
#   - with the interpreter itself emulated, qemu-x86_64 -cpu Haswell (AVX2, no AVX-512) and
#     -cpu Nehalem (no AVX2): vesk.kernels says AVX2 and portable, and the digests are the
#     same: a short part of the suite (known answers, one-shots, splits and bits against
#     the portable libraries, regular files), as the whole is slow under emulation.
#     Skipped, saying so, without qemu-x86_64.
#
#   python/install/run.sh [WORK_DIR [LIBRARY_DIR]]
#
# WORK_DIR is emptied and keeps the environment (WORK_DIR/venv); without it a temporary
# folder is used and removed. LIBRARY_DIR is a build tree with the portable libraries, the
# independent model the tests compare with; without it those tests skip, saying so.
# PYTHON names the interpreter (default /usr/bin/python3).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
python=${PYTHON:-/usr/bin/python3}
library_dir=${2:-}
if [ -n "$library_dir" ]; then library_dir=$(cd "$library_dir" && pwd); fi
if [ $# -gt 0 ]; then
  work=$1
  rm -rf "$work"
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
fail() { echo "python package check: $*" >&2; exit 1; }
step() { echo "== python package: $*"; }

step "clone of $(git -C "$root" rev-parse --short HEAD), environment of $python"
git clone --quiet --no-hardlinks "$root" "$work/vesk"
"$python" -m venv --system-site-packages "$work/venv"
venv_python=$work/venv/bin/python
pip=("$venv_python" -m pip --disable-pip-version-check --no-input)

step "pip install"
(cd "$work/vesk" && "${pip[@]}" install --quiet --no-build-isolation --no-index .)
step "pip wheel"
(cd "$work/vesk" && "${pip[@]}" wheel --quiet --no-build-isolation --no-index --no-deps \
   --wheel-dir "$work/wheels" .)
leftovers=$(git -C "$work/vesk" status --porcelain --ignored | grep -v -x '!! build/' || :)
[ -z "$leftovers" ] || fail "the build left files in the source tree: $leftovers"

# The wheel's name and contents.
"$venv_python" - "$work/wheels" <<'EOF'
import pathlib, sys, sysconfig, zipfile
wheels = list(pathlib.Path(sys.argv[1]).glob("vesk-*.whl"))
if len(wheels) != 1:
    sys.exit(f"python package check: {len(wheels)} wheels: {wheels}")
wheel = wheels[0]
python = f"cp{sys.version_info.major}{sys.version_info.minor}"
platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
tag = "-".join(wheel.stem.split("-")[-3:])
if tag != f"{python}-{python}-{platform}":
    sys.exit(f"python package check: {wheel.name} is tagged {tag}, "
             f"not {python}-{python}-{platform}")
names = set(zipfile.ZipFile(wheel).namelist())
module = "vesk/_vesk" + sysconfig.get_config_var("EXT_SUFFIX")
for name in ("vesk/__init__.py", "vesk/__init__.pyi", "vesk/py.typed", module):
    if name not in names:
        sys.exit(f"python package check: {wheel.name} lacks {name}")
print(f"{wheel.name}: {len(names)} files, {module} among them")
EOF

# The installed module, from a folder that holds no source.
mkdir "$work/run"
cp -R "$work/vesk/python/tests" "$work/run/tests"
cd "$work/run"
"$venv_python" - "$work/venv" <<'EOF'
import pathlib, sys, vesk
where = pathlib.Path(vesk.__file__).resolve()
if pathlib.Path(sys.argv[1]).resolve() not in where.parents:
    sys.exit(f"python package check: vesk imported from {where}, not the environment")
print(f"vesk {vesk.__version__} from {where.parent}, kernels {vesk.kernels}")
EOF
export VESK_KNOWN_ANSWERS_H=$work/vesk/tests/support/known_answers.h
if [ -n "$library_dir" ]; then export VESK_LIBRARY_DIR=$library_dir; fi
step "pytest on the installed module"
"$venv_python" -m pytest -q -rs -p no:cacheprovider tests

if ! command -v qemu-x86_64 >/dev/null; then
  echo "python package check: SKIP the emulated processors: qemu-x86_64 not found"
  exit 0
fi
emulated="known_answer or one_shots or random_splits or hash_bits or kernels or regular_files"
for cpu_kernels in Haswell:AVX2 Nehalem:portable; do
  cpu=${cpu_kernels%%:*}
  step "qemu-x86_64 -cpu $cpu: the interpreter emulated, kernels ${cpu_kernels#*:}"
  VESK_EXPECT_KERNELS=${cpu_kernels#*:} qemu-x86_64 -cpu "$cpu" "$venv_python" -m pytest -q \
    -p no:cacheprovider tests/test_digests.py tests/test_files.py -k "$emulated"
done
