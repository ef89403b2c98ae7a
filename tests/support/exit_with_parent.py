"""Ends a test helper process together with the process that started it."""

import os
import threading
import time


def exit_with_parent():
    """Exits this process at once when its parent goes (checked twice a second)."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
