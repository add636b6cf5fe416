#!/usr/bin/env python3
"""Stand-in for the maker's web services on the loopback ports of the test build: picture
archives, the image hosts, the export storage, the virtual-number help page, the platforms'
authorise and login pages and the maker's authorisation callback page."""

import argparse
import html
import json
import mimetypes
import os
import posixpath
import re
import socket
import struct
import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, urlencode, urlsplit

import env_file
import fixture
import icon_font
import lifetime
import media

HOST = "127.0.0.1"
DEEP_LINK_SCHEME = "velmor-58173620"
ROLES = {  # role → the setting of web/.env.test that names its address
    "api": "VUE_APP_BASE_API",
    "image": "VITE_IMAGE_HOST_BASE",
    "full_image": "VITE_FULL_IMAGE_HOST_BASE",
    "export": "VITE_EXPORT_STORAGE_BASE",
    "help": "VITE_VIRTUAL_NUMBER_HELP_URL",
    "auth": "VITE_TB_AUTHORIZE_URL",
    "callback": "VITE_AUTH_CALLBACK_URL",
}
_RANGE = re.compile(r"^bytes=(\d*)-(\d*)$")


class Pace:
    """How the archives' bodies go out: in `pieces` parts `gap_ms` apart, so that a client sees
    its downloads running for a while (one piece: at once)."""

    def __init__(self, pieces=1, gap_ms=0):
        if pieces < 1 or gap_ms < 0:
            raise ValueError("pieces must be at least 1 and the gap not negative")
        self.pieces = pieces
        self.gap_seconds = gap_ms / 1000

    @classmethod
    def parse(cls, text):
        """From the command line's "PIECES:GAP_MS"; None: at once."""
        if text is None:
            return cls()
        pieces, _, gap = text.partition(":")
        return cls(int(pieces), int(gap or 0))

    def parts(self, body):
        size = -(-len(body) // self.pieces) or 1
        return [body[start:start + size] for start in range(0, len(body), size)] or [body]

    def send(self, write, body):
        for index, part in enumerate(self.parts(body)):
            if index:
                time.sleep(self.gap_seconds)
            write(part)


class Archives:
    """What becomes of the archive requests of the api port: "whole" (served as they are),
    "refuse" (the connection is reset once the request is read, with no answer, so that the
    client's transfer fails at once) or "corrupt" (the first half of the archive is served as
    if it were all of it, so that the download completes and the unpacking fails)."""

    MODES = ("whole", "refuse", "corrupt")

    def __init__(self, mode="whole"):
        self.set(mode)

    def set(self, mode):
        if mode not in self.MODES:
            raise ValueError(f"archives: {mode} is none of {', '.join(self.MODES)}")
        self.mode = mode

    def shaped(self, body):
        return body[:len(body) // 2] if self.mode == "corrupt" else body


class Content:
    """What the web service serves, derived from the fixture."""

    def __init__(self, data, export_dir):
        self.export_dir = os.path.abspath(export_dir)
        self.trades = {str(trade["tid"]): trade for trade in data["trades"]}
        self.pictures = {urlsplit(url).path for url in fixture.pictures(data)}
        self.codes = {entry["code"]: entry for entry in data.get("authorisations", [])}

    def picture(self, path, full_size):
        if path == "/brand/logo.png":
            return media.png(42, 42, (61, 127, 255))
        if path not in self.pictures:
            return None
        return media.picture(path, full_size)

    def trade_archive(self, tid):
        trade = self.trades.get(tid)
        if trade is None or trade.get("_no_archive"):  # a fixture's trade whose archive is missing
            return None
        return media.archive(entry for order in trade.get("orders", []) for entry in self._order_entries(order))

    def order_archive(self, tid, oid):
        trade = self.trades.get(tid)
        order = next((o for o in (trade or {}).get("orders", []) if str(o["oid"]) == oid), None)
        return media.archive(self._order_entries(order)) if order else None

    def _order_entries(self, order):
        oid = str(order["oid"])
        parsed = fixture.customisation(order) or {}
        copies = order.get("_copies", {})
        for index, entry in enumerate(parsed.get("pic", []), start=1):
            path = urlsplit(entry.get("url", "")).path
            extension = posixpath.splitext(path)[1].lower() or ".png"
            name = f"{oid}/{copies.get(entry.get('url'), 1)}份_{oid}_{index}{extension}"
            yield name, media.picture(path, True)
        texts = [item for item in parsed.get("text", []) if item.get("id") not in ("template", "design")]
        if texts:
            lines = [f"{item['key']}：{item.get('content', '')}" if item.get("key") else item.get("content", "")
                     for item in texts]
            yield f"{oid}/文字.txt", ("\n".join(lines) + "\n").encode("utf-8")

    def export_file(self, key):
        path = os.path.abspath(os.path.join(self.export_dir, key.lstrip("/")))
        if not path.startswith(self.export_dir + os.sep) or not os.path.isfile(path):
            return None
        with open(path, "rb") as file:
            return file.read()


def make_handler(role, content, log, life, base_of, pace, archives):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "stand-in"

        def do_GET(self):
            self._serve(send_body=True)

        def do_HEAD(self):
            self._serve(send_body=False)

        def log_message(self, *args):
            pass  # the JSON-lines log records every request instead

        def _serve(self, send_body):
            life.begin()
            url = urlsplit(self.path)
            status = HTTPStatus.INTERNAL_SERVER_ERROR
            try:
                status = self._route(url, send_body)
            finally:
                life.end()
                log.write({"role": role, "method": self.command, "path": self.path,
                           "range": self.headers.get("Range"), "status": int(status)})

        def _route(self, url, send_body):
            path, query = url.path, parse_qs(url.query)
            body, kind = None, "application/octet-stream"
            if path == "/stand_in/archives":
                return self._set_archives(query, send_body)
            if role == "api" and archives.mode == "refuse" and re.fullmatch(r"/o?zip/[^/]+\.zip", path):
                return self._reset()
            if role == "api":
                match = re.fullmatch(r"/zip/([^/]+)\.zip", path)
                if match:
                    body, kind = content.trade_archive(match.group(1)), "application/zip"
                match = re.fullmatch(r"/ozip/([^/]+)-([^/-]+)\.zip", path)
                if match:
                    body, kind = content.order_archive(match.group(1), match.group(2)), "application/zip"
            elif role in ("image", "full_image"):
                body = content.picture(path, role == "full_image")
                kind = mimetypes.guess_type(path)[0] or "image/png"
            elif role == "export":
                icons = urlsplit(base_of("export")).path.rstrip("/") + "/iconfont/"
                if path == icons + "iconfont.css":
                    body, kind = icon_font.stylesheet(), "text/css; charset=utf-8"
                elif path == icons + icon_font.FONT_FILE:
                    body, kind = icon_font.font(), "font/ttf"
                else:
                    body = content.export_file(path)
                    kind = mimetypes.guess_type(path)[0] or kind
            elif role == "help":
                body, kind = _page("虚拟号说明", "<p>买家使用了虚拟号：该号码在消费者签收后若干天失效。</p>"), _HTML
            elif role == "auth":
                body, kind = self._auth_page(path, query), _HTML
            elif role == "callback":
                return self._callback(path, query, send_body)
            if body is None:
                return self._send(HTTPStatus.NOT_FOUND, b"not found\n", "text/plain; charset=utf-8", send_body)
            if role == "api":
                return self._send_ranged(archives.shaped(body), kind, send_body)
            # A web font from another origin is loaded only when its answer allows that origin.
            shared = {"Access-Control-Allow-Origin": "*"} if kind.startswith("font/") else None
            return self._send(HTTPStatus.OK, body, kind, send_body, shared)

        def _set_archives(self, query, send_body):
            try:
                archives.set(query.get("mode", [""])[0])
            except ValueError as error:
                return self._send(HTTPStatus.BAD_REQUEST, f"{error}\n".encode(), "text/plain; charset=utf-8", send_body)
            body = json.dumps({"ok": True, "archives": archives.mode}).encode()
            return self._send(HTTPStatus.OK, body, "application/json", send_body)

        def _reset(self):
            """Drops the connection with a reset and answers nothing (logged as status 0)."""
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return 0

        def _auth_page(self, path, query):
            if path.endswith("/douyin") or path.endswith("/jd"):
                return _page("登录", "<p>本地替身登录页：此平台的授权不会回到程序。</p>")
            if not path.endswith("/authorize"):
                return None
            redirect = query.get("redirect_uri", [""])[0]
            state = query.get("state", [""])[0]
            if not redirect:
                return _page("授权失败", "<p>缺少 redirect_uri</p>")
            separator = "&" if "?" in redirect else "?"
            links = "".join(
                f'<li><a href="{html.escape(redirect + separator + urlencode({"code": code, "state": state}))}">'
                f"{html.escape(entry['nick'])}</a></li>" for code, entry in content.codes.items())
            return _page("授权", f"<p>选择要授权的店铺（client_id {html.escape(query.get('client_id', [''])[0])}）：</p>"
                               f"<ul>{links}</ul>")

        def _callback(self, path, query, send_body):
            code = query.get("code", [""])[0]
            entry = content.codes.get(code)
            if not path.rstrip("/").endswith("/58173620") or entry is None:
                body = _page("授权失败", "<p>授权码无效</p>")
                return self._send(HTTPStatus.BAD_REQUEST, body, _HTML, send_body)
            link = deep_link(entry, code)
            command = f"build/src/kvt_test_mode '{link}'"
            body = _page("授权成功", (
                f'<p><a id="open-app" href="{html.escape(link)}">打开云织匣</a></p>'
                f"<p>或在终端运行：</p><pre id=\"command\">{html.escape(command)}</pre>"
                f"<script>location.href = {json.dumps(link)};</script>"))
            return self._send(HTTPStatus.OK, body, _HTML, send_body)

        def _send_ranged(self, body, kind, send_body):
            header = self.headers.get("Range")
            match = _RANGE.match(header.strip()) if header else None
            if header is None or match is None or match.groups() == ("", ""):
                # Absent, several ranges or another unit: the whole file, as RFC 9110 allows.
                return self._send(HTTPStatus.OK, body, kind, send_body, paced=True)
            first, last = match.groups()
            size = len(body)
            if first == "":
                start, end = max(0, size - int(last)), size - 1
            else:
                start, end = int(first), min(int(last), size - 1) if last else size - 1
            if start >= size or start > end:
                return self._send(HTTPStatus.REQUESTED_RANGE_NOT_SATISFIABLE, b"", kind, send_body,
                                  {"Content-Range": f"bytes */{size}"})
            return self._send(HTTPStatus.PARTIAL_CONTENT, body[start:end + 1], kind, send_body,
                              {"Content-Range": f"bytes {start}-{end}/{size}"}, paced=True)

        def _send(self, status, body, kind, send_body, headers=None, paced=False):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Accept-Ranges", "bytes" if role == "api" else "none")
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.end_headers()
            if send_body and paced:
                pace.send(self.wfile.write, body)
            elif send_body:
                self.wfile.write(body)
            return status

    return Handler


_HTML = "text/html; charset=utf-8"


def _page(title, inner):
    return (f'<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><title>{html.escape(title)}</title>'
            f"</head><body><h1>{html.escape(title)}</h1>{inner}</body></html>").encode("utf-8")


def deep_link(entry, code):
    """The link the callback page hands to the program: nick, code, shop type and seller id."""
    query = urlencode({"nick": entry["nick"], "token": code, "type": "tb", "seller_id": entry["seller_id"]},
                      quote_via=quote)
    return f"{DEEP_LINK_SCHEME}://callback?{query}"


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--env", default=env_file.DEFAULT_ENV, help="settings file naming the ports")
    parser.add_argument("--port", action="append", default=[], metavar="ROLE=PORT",
                        help=f"override one port (0: any free port); roles: {', '.join(ROLES)}")
    parser.add_argument("--fixture", default=fixture.DEFAULT_FIXTURE)
    parser.add_argument("--export-dir", default=env_file.default_export_dir())
    parser.add_argument("--copies", action="append", default=[], metavar="TID=N",
                        help="the same trade copies as the order service's, for their archives")
    parser.add_argument("--generated-trades", type=int, default=0, metavar="N",
                        help="the same generated trades as the order service's, for their archives")
    parser.add_argument("--slow-archives", metavar="PIECES:GAP_MS",
                        help="send each archive in PIECES parts with GAP_MS milliseconds between them")
    parser.add_argument("--archives", default="whole", choices=Archives.MODES,
                        help="serve the archives whole, refuse them (reset) or serve them corrupt")
    parser.add_argument("--log", help="JSON-lines file of every request received")
    parser.add_argument("--exit-after", type=float, default=0, metavar="SECONDS")
    parser.add_argument("--stdin", action="store_true", help="end when standard input closes")
    args = parser.parse_args(argv)
    try:
        args.pace = Pace.parse(args.slow_archives)
    except ValueError as error:
        parser.error(f"--slow-archives {args.slow_archives}: {error}")
    return args


def main(argv):
    args = parse_arguments(argv)
    settings = env_file.read(args.env)
    ports = {role: env_file.port_of(settings[key]) for role, key in ROLES.items()}
    for item in args.port:
        role, _, port = item.partition("=")
        if role not in ROLES:
            lifetime.fail(f"unknown role {role}; roles: {', '.join(ROLES)}", 2)
        ports[role] = int(port)
    listeners = {}
    for role, port in ports.items():
        listeners[role] = lifetime.bind_listener(HOST, port)
    bound = {role: sock.getsockname() for role, sock in listeners.items()}

    def base_of(role):
        host, port = bound.get(role, (HOST, ports[role]))
        return f"http://{host}:{port}" + urlsplit(settings[ROLES[role]]).path

    image_base = f"http://{HOST}:{bound['image'][1]}"
    data = fixture.load(args.fixture, image_base, fixture.parse_copies(args.copies), args.generated_trades)
    content = Content(data, args.export_dir)
    archives = Archives(args.archives)
    life = lifetime.Lifetime(args.exit_after, args.stdin)
    log = lifetime.RequestLog(args.log)
    for role, sock in listeners.items():
        server = ThreadingHTTPServer((HOST, 0), make_handler(role, content, log, life, base_of, args.pace, archives),
                                     bind_and_activate=False)
        server.socket.close()
        server.socket = sock
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    lifetime.announce_ready("web_service", bound)
    life.run_until_done()


if __name__ == "__main__":
    main(sys.argv[1:])
