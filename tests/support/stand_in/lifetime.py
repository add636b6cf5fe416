"""What both stand-in servers share: binding with a clear message, the ready line, the
request log, and ending by themselves when their parent goes away or they sit idle."""

import errno
import json
import os
import socket
import sys
import threading
import time

PORT_IN_USE_EXIT = 3


def bind_listener(host, port):
    """A listening TCP socket, or exit at once when the port is held by someone else."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        sock.bind((host, port))
        # A pass over hundreds of trades starts every archive at once, as a real file host sees it:
        # a short queue would drop their connects and stall the downloads behind the retries.
        sock.listen(1024)
    except OSError as error:
        sock.close()
        if error.errno == errno.EADDRINUSE:
            fail(f"{host}:{port} is in use: {error.strerror}", PORT_IN_USE_EXIT)
        fail(f"cannot listen on {host}:{port}: {error.strerror}", 2)
    return sock


def fail(message, code):
    print(message, file=sys.stderr, flush=True)
    sys.exit(code)


def announce_ready(name, addresses):
    """One line on standard output: "ready <name> <role>=<host>:<port> …"."""
    parts = " ".join(f"{role}={host}:{port}" for role, (host, port) in addresses.items())
    print(f"ready {name} {parts}", flush=True)


class RequestLog:
    """Appends one JSON object per line; a missing path logs nothing."""

    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8") if path else None
        self._lock = threading.Lock()

    def write(self, record):
        if self._file is None:
            return
        line = json.dumps({"time": round(time.time() * 1000), **record}, ensure_ascii=False)
        with self._lock:
            self._file.write(line + "\n")
            self._file.flush()


class Lifetime:
    """Ends the process when its parent dies, when standard input closes (if asked), or after
    `idle_seconds` without activity (0: never)."""

    def __init__(self, idle_seconds=0, watch_stdin=False):
        self._idle_seconds = idle_seconds
        self._last_activity = time.monotonic()
        self._parent = os.getppid()
        self._busy = 0
        self._lock = threading.Lock()
        if watch_stdin:
            threading.Thread(target=self._wait_for_stdin_end, daemon=True).start()

    def touch(self):
        with self._lock:
            self._last_activity = time.monotonic()

    def begin(self):
        with self._lock:
            self._busy += 1
            self._last_activity = time.monotonic()

    def end(self):
        with self._lock:
            self._busy -= 1
            self._last_activity = time.monotonic()

    def run_until_done(self):
        """Blocks the main thread until one of the end conditions holds, then exits."""
        while True:
            time.sleep(0.25)
            if os.getppid() != self._parent:
                self._exit("parent ended")
            with self._lock:
                idle = self._busy == 0 and time.monotonic() - self._last_activity
            if self._idle_seconds and idle and idle > self._idle_seconds:
                self._exit(f"idle for {self._idle_seconds} s")

    def _wait_for_stdin_end(self):
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        self._exit("standard input closed")

    @staticmethod
    def _exit(reason):
        print(f"stopping: {reason}", file=sys.stderr, flush=True)
        os._exit(0)
