"""Runs the build recipe that an example program carries in its header.

Every example under examples/ begins with a comment block whose lines of
the form ";   command" (" *   command" in C) are the exact commands the
manual shows for it.  A test copies the example's folder to a temporary
one and runs those commands there, so an example that no longer builds,
links or runs as documented fails.  "vekt" and the three generators are
the programs under test; "dosbox X" runs X headless and yields what it
printed; "> file" sends a command's output to a file; a command whose
tool is missing skips the whole test.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from interop_lib import SKIP_STATUS, VEKT, fail, run_in_dosbox

EXAMPLES = os.path.join(os.environ["VEKT_SOURCE_DIR"], "examples")
# The generators under test, as CMake hands them to the interop tests.
OWN_TOOLS = {"vekt": VEKT, "stubgen": os.environ.get("STUBGEN"),
             "faultlist": os.environ.get("FAULTLIST"),
             "glossgen": os.environ.get("GLOSSGEN")}
RECIPE_MARKS = (";   ", " *   ")


def commands(path):
    """The recipe lines of the example's leading comment block."""
    found = []
    with open(path) as f:
        for line in f:
            if not line.startswith((";", "/*", " *")):
                break
            for mark in RECIPE_MARKS:
                if line.startswith(mark):
                    found.append(line[len(mark):].strip())
    return found


def _skip(tool):
    print(f"SKIP: {tool} not found")
    sys.exit(SKIP_STATUS)


def _tool(argv0):
    if argv0 in OWN_TOOLS:
        if not OWN_TOOLS[argv0]:
            _skip(argv0)
        return OWN_TOOLS[argv0]
    if argv0.startswith("./"):
        return argv0
    if shutil.which(argv0) is None:
        _skip(argv0)
    return argv0


class Run:
    """One example folder copied to a scratch directory."""

    def __init__(self, folder):
        self.source = os.path.join(EXAMPLES, folder)
        self._tmp = tempfile.TemporaryDirectory(prefix="vekt-example-")
        self.dir = os.path.join(self._tmp.name, "ex")
        shutil.copytree(self.source, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run(self, argv, status=0):
        """Runs one command in the folder; returns its standard output
        (bytes).  An exit status other than the one expected fails the
        test."""
        if argv[0] == "dosbox":
            _tool("dosbox")
            # DOS file names: the 8.3 name DOSBox shows for the program.
            return run_in_dosbox(self.dir, f"{argv[1].upper()} > OUT.TXT")
        argv = [_tool(argv[0])] + argv[1:]
        target = None
        if len(argv) > 2 and argv[-2] == ">":
            argv, target = argv[:-2], argv[-1]
        try:
            done = subprocess.run(argv, cwd=self.dir, capture_output=True,
                                  timeout=60)
        except OSError as e:
            print(f"SKIP: cannot run {argv[0]} here ({e})")
            sys.exit(SKIP_STATUS)
        if done.returncode != status:
            fail(f"`{shlex.join(argv)}' exited {done.returncode}: "
                 f"{done.stdout.decode(errors='replace')}"
                 f"{done.stderr.decode(errors='replace')}".strip())
        if target:
            with open(self.path(target), "wb") as f:
                f.write(done.stdout)
        self.stderr = done.stderr
        return done.stdout

    def recipe(self, example, optional=(), status=0):
        """Runs every command of the example's recipe in order; returns the
        output of the last one that ran, which must exit with status.
        Commands of the tools named in optional are left out when the tool
        is missing (the rest still counts); any other missing tool skips
        the test before anything runs."""
        cmds = [shlex.split(c) for c in commands(os.path.join(self.source, example))]
        if not cmds:
            fail(f"{example}: no build commands in its header")
        runnable = []
        for argv in cmds:
            if argv[0] in optional and shutil.which(argv[0]) is None:
                print(f"note: {argv[0]} not found, `{shlex.join(argv)}' not run")
                continue
            if not argv[0].startswith("./"):
                _tool(argv[0])
            runnable.append(argv)
        out = b""
        for n, argv in enumerate(runnable):
            out = self.run(argv, status if n == len(runnable) - 1 else 0)
        return out


def expect(what, got, want):
    if got != want:
        fail(f"{what}: got {got!r}, expected {want!r}")
