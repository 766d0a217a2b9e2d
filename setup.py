"""Builds the Python package vesk with the project's own CMake build.

The extension module is the CMake target vesk_python_module: the build compiles each
kernel for its own instruction set, which a list of sources handed to setuptools could
not. build_ext configures a tree of its own (Ninja, Release, the module only) for the
interpreter that runs it, builds that one target, and copies the module to where
setuptools packs it, beside the package's Python files, stubs and py.typed.

    pip install --no-build-isolation .      # needs cmake, ninja, a C++20 compiler,
    pip wheel --no-build-isolation .        # Python's headers, setuptools and wheel

CMAKE_ARGS adds arguments to the configure (for instance -DCMAKE_CXX_COMPILER=clang++),
CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs.
"""

import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.egg_info import egg_info

SOURCE = Path(__file__).resolve().parent

# setuptools before 70 takes bdist_wheel, which pip runs for the metadata and the wheel,
# from the package wheel: without it the build would stop on an "invalid command" that
# does not say what is missing.
if {"bdist_wheel", "dist_info", "editable_wheel"} & set(sys.argv[1:]):
    try:
        import wheel  # noqa: F401
    except ImportError:
        sys.exit(f"building vesk's wheel needs the package wheel for {sys.executable} "
                 "(Debian: apt-get install python3-wheel, for /usr/bin/python3)")


def project_version() -> str:
    """The version of the project(vesk VERSION x.y.z ...) line of CMakeLists.txt."""
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^\s*project\(\s*vesk\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)", text,
                      re.MULTILINE)
    if match is None:
        raise RuntimeError("CMakeLists.txt: no project(vesk VERSION ...) line")
    return match.group(1)


class CMakeExtension(Extension):
    """An extension module that a CMake target builds."""

    def __init__(self, name: str, target: str) -> None:
        super().__init__(name, sources=[])
        self.target = target


def interpreter_key() -> str:
    """Names the interpreter a build tree was configured for.

    Each interpreter (a virtual environment is one of its own) gets a tree of its own,
    so that a tree configured for another one, whose cache holds that one's headers and
    library suffix, is never built again for this one.
    """
    facts = "\n".join([os.path.abspath(sys.executable), sys.version, sys.prefix,
                       sysconfig.get_config_var("EXT_SUFFIX") or ""])
    return hashlib.sha256(facts.encode()).hexdigest()[:12]


def require_program(name: str, package: str) -> str:
    path = shutil.which(name)
    if path is None:
        raise RuntimeError(f"building vesk needs {name} (Debian: apt-get install {package})")
    return path


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        if not isinstance(ext, CMakeExtension):
            super().build_extension(ext)
            return
        cmake = require_program("cmake", "cmake")
        require_program("ninja", "ninja-build")
        tree = Path(self.build_temp).resolve() / f"cmake-{interpreter_key()}"
        self.drop_foreign_tree(tree)
        configure = [
            cmake, "-S", str(SOURCE), "-B", str(tree), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVESK_BUILD_PYTHON=ON",
            "-DVESK_BUILD_TESTS=OFF", "-DVESK_BUILD_BENCH=OFF",
            "-DVESK_BUILD_TOOLS=OFF", "-DVESK_BUILD_FUZZ=OFF",
            # A newer compiler's new warning must not stop an install.
            "-DVESK_WERROR=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        build = [cmake, "--build", str(tree), "--target", ext.target]
        if self.parallel:  # build_ext -j N; otherwise CMAKE_BUILD_PARALLEL_LEVEL or Ninja's
            build.append("--parallel")
            if not isinstance(self.parallel, bool):
                build.append(str(self.parallel))
        if self.force:
            build.append("--clean-first")
        for command in (configure, build):
            print(" ".join(shlex.quote(part) for part in command), flush=True)
            subprocess.run(command, check=True)

        built = self.find_module(tree / "python" / "vesk", ext.name.rpartition(".")[2])
        destination = Path(self.get_ext_fullpath(ext.name))
        destination.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, destination)
        print(f"copied {built} to {destination}", flush=True)

    @staticmethod
    def drop_foreign_tree(tree: Path) -> None:
        """Removes a tree configured from another source folder (a moved checkout)."""
        cache = tree / "CMakeCache.txt"
        if not cache.is_file():
            return
        home = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$",
                         cache.read_text(encoding="utf-8", errors="replace"), re.MULTILINE)
        if home is None or Path(home.group(1)).resolve() != SOURCE:
            shutil.rmtree(tree)

    @staticmethod
    def find_module(folder: Path, stem: str) -> Path:
        """The module the build made: the one with this interpreter's suffix."""
        suffix = sysconfig.get_config_var("EXT_SUFFIX") or ".so"
        wanted = folder / f"{stem}{suffix}"
        if wanted.is_file():
            return wanted
        found = sorted(folder.glob(f"{stem}*.so"))
        if len(found) != 1:
            names = ", ".join(path.name for path in found) or "nothing"
            raise RuntimeError(f"the build made {names} in {folder}, not {wanted.name}")
        return found[0]


class EggInfoInBuild(egg_info):
    """Writes the egg-info folder under build/, not beside the sources."""

    def initialize_options(self) -> None:
        super().initialize_options()
        self.egg_base = os.path.relpath(SOURCE / "build")

    def finalize_options(self) -> None:
        if self.egg_base is not None:
            Path(self.egg_base).mkdir(parents=True, exist_ok=True)
        super().finalize_options()


setup(
    version=project_version(),
    packages=["vesk"],
    package_dir={"": "python"},
    package_data={"vesk": ["py.typed", "*.pyi"]},
    ext_modules=[CMakeExtension("vesk._vesk", target="vesk_python_module")],
    cmdclass={"build_ext": CMakeBuild, "egg_info": EggInfoInBuild},
    zip_safe=False,
)
