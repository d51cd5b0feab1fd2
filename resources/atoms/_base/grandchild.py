"""STANDIN_SPAWN_GRANDCHILD: the pipeline and onboarding start a sleeping
grandchild, so a test can see that stopping a run ends its whole group."""

import os
import subprocess
import sys

from atoms._base import stdout_lines, test_knobs


def spawn_grandchild_if_asked():
    """Start a sleeping grandchild in our process group (STANDIN_SPAWN_GRANDCHILD).

    Its standard streams go nowhere so it never holds our stdout pipe open; a
    test checks that stopping the run leaves it dead.
    """
    value = os.environ.get("STANDIN_SPAWN_GRANDCHILD", "")
    if value in ("", "0"):
        return
    seconds = 300 if value == "1" else test_knobs.env_int("STANDIN_SPAWN_GRANDCHILD", 300)
    child = subprocess.Popen(
        [sys.executable, "-c", f"import time; time.sleep({seconds})"],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        close_fds=True,
    )
    stdout_lines.say(f"GRANDCHILD {child.pid}")
