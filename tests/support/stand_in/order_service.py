#!/usr/bin/env python3
"""Stand-in for the maker's order service: one JSON request per line on a kept-open TCP
connection, one JSON envelope line per reply, backed by the scripted fixture.

Test-only control lines ({"stand_in": …}) set knobs and read state; they are not logged."""

import argparse
import itertools
import json
import random
import socket
import sys
import threading
import time

import env_file
import fixture
import lifetime
from order_commands import OrderStore, Refusal
from token_state import TokenState

HOST = "127.0.0.1"


class Knobs:
    """Per command (or action, or "*"): refuse with a text, answer with given data, delay (by
    `delay_ms` plus up to `jitter_ms` more, at random), close, or never answer;
    `times` limits how often a knob fires before it goes away."""

    def __init__(self):
        self._lock = threading.Lock()
        self._knobs = {}

    def set(self, name, knob):
        with self._lock:
            self._knobs[name] = dict(knob)

    def clear(self):
        with self._lock:
            self._knobs.clear()

    def take(self, name):
        with self._lock:
            key = name if name in self._knobs else "*" if "*" in self._knobs else None
            if key is None:
                return {}
            knob = self._knobs[key]
            if "times" in knob:
                knob["times"] -= 1
                if knob["times"] <= 0:
                    del self._knobs[key]
            return dict(knob)


def envelope(success, data=None, message=""):
    return {"data": {"success": success, "data": data if data is not None else {}, "errorMessage": message}}


class OrderService:
    def __init__(self, new_store, knobs, log, life):
        self._new_store = new_store
        self.store = new_store()
        self.knobs = knobs
        self.log = log
        self.life = life
        self._numbers = itertools.count(1)

    def serve(self, listener):
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=self._connection, args=(conn, next(self._numbers)), daemon=True).start()

    def _connection(self, conn, number):
        self.life.touch()
        self.log.write({"connection": number, "event": "opened"})
        try:
            with conn, conn.makefile("rb") as lines:
                for raw in lines:
                    if not self._line(conn, number, raw):
                        break
        except OSError:
            pass
        self.log.write({"connection": number, "event": "closed"})

    def _line(self, conn, number, raw):
        """Handles one request line; False ends the connection."""
        self.life.touch()
        text = raw.decode("utf-8", errors="replace").strip()
        if not text:
            return True
        try:
            request = json.loads(text)
        except ValueError:
            request = None
        if isinstance(request, dict) and "stand_in" in request:
            self._send(conn, self._control(request))
            return True
        if not isinstance(request, dict):
            self.log.write({"connection": number, "unreadable": text[:500]})
            self._send(conn, envelope(False, message="请求不是JSON对象"))
            return True
        self.log.write({"connection": number, "request": request})
        name = request.get("command") or request.get("action") or ""
        knob = self.knobs.take(name)
        delay_ms = knob.get("delay_ms", 0) + random.uniform(0, knob.get("jitter_ms", 0))
        if delay_ms:
            time.sleep(delay_ms / 1000)
        if knob.get("silent"):
            return True
        if knob.get("close"):
            conn.shutdown(socket.SHUT_RDWR)
            return False
        if "refuse" in knob:
            self._send(conn, envelope(False, message=knob["refuse"]))
            return True
        if "answer" in knob:  # a success carrying these data instead of the command's own
            self._send(conn, envelope(True, knob["answer"]))
            return True
        self._send(conn, self._answer(request, number))
        return True

    def _answer(self, request, number):
        action = request.get("action")
        if action == "connect":
            return envelope(True, {"connection": number})
        if action == "ping":
            return envelope(True, {"pong": request.get("timestamp")})
        if action is not None:
            return envelope(False, message=f"未知操作: {action}")
        try:
            return envelope(True, self.store.handle(request))
        except Refusal as refusal:
            return envelope(False, message=str(refusal))

    def _control(self, request):
        what = request["stand_in"]
        if what == "knobs":
            for name, knob in request.get("set", {}).items():
                self.knobs.set(name, knob)
            return {"ok": True}
        if what == "clear_knobs":
            self.knobs.clear()
            return {"ok": True}
        if what == "reset":  # the fixture as loaded at start, without knobs
            self.knobs.clear()
            self.store = self._new_store()
            return {"ok": True}
        if what == "trade":
            return {"ok": True, "trade": self.store.trade(request.get("tid"))}
        return {"ok": False, "error": f"unknown control {what}"}

    @staticmethod
    def _send(conn, reply):
        # One write per reply: the bridge takes a pause as the end of the reply.
        conn.sendall((json.dumps(reply, ensure_ascii=False, separators=(",", ":")) + "\n").encode("utf-8"))


def parse_arguments(argv):
    env = env_file.read()
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=9000, help="TCP port on 127.0.0.1 (0: any free port)")
    parser.add_argument("--fixture", default=fixture.DEFAULT_FIXTURE)
    parser.add_argument("--image-host", default=env.get("VITE_IMAGE_HOST_BASE", "http://127.0.0.1:18081"),
                        help="base address put into the fixture's picture addresses")
    parser.add_argument("--export-dir", default=env_file.default_export_dir(),
                        help="folder for exported sheets, served by the web service")
    parser.add_argument("--copies", action="append", default=[], metavar="TID=N",
                        help="add N copies of a trade (ids TID + c001 …), for many pages")
    parser.add_argument("--generated-trades", type=int, default=0, metavar="N",
                        help="add N trades to the first shop, made from its sub-orders (a bigger shop)")
    parser.add_argument("--state", metavar="FILE",
                        help="keep the issued tokens in this file across runs (default: for this run only)")
    parser.add_argument("--log", help="JSON-lines file of every request received")
    parser.add_argument("--exit-after", type=float, default=0, metavar="SECONDS",
                        help="end after this many seconds without a request (0: never)")
    parser.add_argument("--stdin", action="store_true", help="end when standard input closes")
    parser.add_argument("--refuse", action="append", default=[], metavar="COMMAND=TEXT")
    parser.add_argument("--delay", action="append", default=[], metavar="COMMAND=MS")
    parser.add_argument("--close", action="append", default=[], metavar="COMMAND")
    parser.add_argument("--silent", action="append", default=[], metavar="COMMAND",
                        help="read the request and never answer it")
    return parser.parse_args(argv)


def knobs_from(args):
    knobs = {}
    for item in args.refuse:
        name, _, text = item.partition("=")
        knobs.setdefault(name, {})["refuse"] = text or "服务拒绝"
    for item in args.delay:
        name, _, ms = item.partition("=")
        knobs.setdefault(name, {})["delay_ms"] = int(ms)
    for name in args.close:
        knobs.setdefault(name, {})["close"] = True
    for name in args.silent:
        knobs.setdefault(name, {})["silent"] = True
    result = Knobs()
    for name, knob in knobs.items():
        result.set(name, knob)
    return result


def main(argv):
    args = parse_arguments(argv)
    def new_store():
        data = fixture.load(args.fixture, args.image_host, fixture.parse_copies(args.copies), args.generated_trades)
        return OrderStore(data, args.export_dir, TokenState(args.state))

    listener = lifetime.bind_listener(HOST, args.port)
    life = lifetime.Lifetime(args.exit_after, args.stdin)
    service = OrderService(new_store, knobs_from(args), lifetime.RequestLog(args.log), life)
    threading.Thread(target=service.serve, args=(listener,), daemon=True).start()
    lifetime.announce_ready("order_service", {"order": listener.getsockname()})
    life.run_until_done()


if __name__ == "__main__":
    main(sys.argv[1:])
