"""Shared helpers for Python interop scripts:

    import os, sys
    sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
    from interop_lib import require_tool, VEKT
"""

import os
import shutil
import sys

SKIP_STATUS = 77
VEKT = os.environ.get("VEKT", "")


def require_tool(*tools):
    """Exits 77 (skipped) with "SKIP: <tool> not found" for a missing tool."""
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} not found")
            sys.exit(SKIP_STATUS)


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


DOSBOX_CONFIG = """\
[cpu]
cycles=max
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
[autoexec]
mount c "{folder}"
c:
{command}
exit
"""


def run_in_dosbox(folder, command="PROG.COM > OUT.TXT"):
    """Runs one DOS command headless with folder as C: and returns the bytes
    the program wrote to C:\\OUT.TXT (a failure when there are none)."""
    import subprocess
    conf = os.path.join(folder, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(DOSBOX_CONFIG.format(folder=folder, command=command))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
               HOME=folder)
    subprocess.run(["dosbox", "-conf", conf, "-noconsole"], env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    try:
        with open(os.path.join(folder, "OUT.TXT"), "rb") as f:
            return f.read()
    except OSError as e:
        fail(f"DOSBox left no output: {e}")
