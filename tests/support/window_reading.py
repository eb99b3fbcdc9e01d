"""What the test drivers share for reading a running app's window: its X
window, found through xdotool, and its accessible objects, walked over AT-SPI.
Reading only: input goes in through the X server, never through these."""
import subprocess
import time


def window_of(pid, timeout=30):
    """The first visible X window of process pid, or None after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        if time.monotonic() > deadline:
            return None
        time.sleep(0.05)


def nodes(accessible):
    """accessible and everything below it, depth first, in child order."""
    stack = [accessible]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        yield node
        for i in reversed(range(node.get_child_count())):
            stack.append(node.get_child_at_index(i))
