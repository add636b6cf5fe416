"""The stand-in servers through real sockets and HTTP on free loopback ports."""

import html
import io
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
READY_LIMIT = 60  # seconds: a loaded machine starts Python slowly
SHOP = "stand-in-access-yunzhi-1"
OTHER_SHOP = "stand-in-access-qingning-1"
NO_FILTER = {"page_no": 1, "page_size": 15, "status": "", "start_created": "", "end_created": "",
             "download_img": "", "seller_flag": "", "custom_tools": "", "exportmemo": ""}


def start(script, *args):
    process = subprocess.Popen([sys.executable, os.path.join(HERE, script), "--stdin", *args],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("ready "):
        process.kill()
        raise AssertionError(f"{script} did not start: {line}{process.stderr.read()}")
    roles = dict(part.split("=", 1) for part in line.split()[2:])
    return process, {role: int(address.rsplit(":", 1)[1]) for role, address in roles.items()}


def stop(process):
    process.stdin.close()  # the servers end when their standard input closes
    process.wait(timeout=30)
    process.stdout.close()
    process.stderr.close()


def running(pid):
    """True while the process exists and is not a zombie waiting for a reaper."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class Connection:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.lines = self.sock.makefile("rb")

    def send(self, request):
        self.sock.sendall((json.dumps(request, ensure_ascii=False, separators=(",", ":")) + "\n").encode())

    def reply(self):
        line = self.lines.readline()
        return json.loads(line) if line else None

    def ask(self, request):
        self.send(request)
        return self.reply()["data"]

    def command(self, name, data, token=SHOP):
        return self.ask({"command": name, "token": token, "data": data})

    def close(self):
        self.lines.close()
        self.sock.close()


class StandInTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="stand-in-test-")
        cls.order_log = os.path.join(cls.folder, "order.jsonl")
        exports = os.path.join(cls.folder, "exports")
        cls.web, cls.web_ports = start("web_service.py", "--export-dir", exports,
                                       "--log", os.path.join(cls.folder, "web.jsonl"),
                                       *[f"--port={role}=0" for role in
                                         ("api", "image", "full_image", "export", "help", "auth", "callback")])
        image_host = f"http://127.0.0.1:{cls.web_ports['image']}"
        cls.order, ports = start("order_service.py", "--port", "0", "--export-dir", exports,
                                 "--image-host", image_host, "--log", cls.order_log)
        cls.port = ports["order"]

    @classmethod
    def tearDownClass(cls):
        stop(cls.order)
        stop(cls.web)
        shutil.rmtree(cls.folder)

    def setUp(self):
        self.conn = Connection(self.port)
        self.addCleanup(self.conn.close)
        self.control({"stand_in": "reset"})

    def control(self, request):
        self.conn.send(request)
        return self.conn.reply()

    def trades(self, token=SHOP, **filters):
        reply = self.conn.command("GET_TRADES_SOLD_NEW", {**NO_FILTER, **filters}, token)
        self.assertTrue(reply["success"], reply)
        return reply["data"]

    def tids(self, **filters):
        return {str(trade["tid"]) for trade in self.trades(**filters)["order_list"]}

    def http(self, role, path, headers=None):
        request = urllib.request.Request(f"http://127.0.0.1:{self.web_ports[role]}{path}", headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=30) as response:
                return response.status, dict(response.headers), response.read()
        except urllib.error.HTTPError as error:
            return error.code, dict(error.headers), error.read()

    # --- order service ----------------------------------------------------------------------

    def test_connect_and_ping_answer_with_the_envelope(self):
        for action in ("connect", "ping"):
            reply = self.conn.ask({"action": action, "timestamp": 1765000000000})
            self.assertEqual(reply["success"], True)
            self.assertEqual(reply["errorMessage"], "")

    def test_every_request_is_logged_with_its_connection(self):
        request = {"command": "GET_ORDER_TID", "token": SHOP, "data": {"tid": "4012000000000000103"}}
        self.conn.ask(request)
        with open(self.order_log, encoding="utf-8") as file:
            records = [json.loads(line) for line in file]
        logged = [r for r in records if r.get("request") == request]
        self.assertEqual(len(logged), 1)
        self.assertIsInstance(logged[0]["connection"], int)
        self.assertIsInstance(logged[0]["time"], int)
        self.assertFalse(any("stand_in" in (r.get("request") or {}) for r in records))

    def test_a_query_gives_every_trade_member_and_customisation_text(self):
        listing = self.trades()
        self.assertEqual(listing["total_num"], 9)
        trade = next(t for t in listing["order_list"] if t["tid"] == "4012000000000000101")
        for member in ("tid", "created", "buyer_nick", "status", "c2btype", "imgzip", "imgdownload", "kvt_text",
                       "exportmemo", "seller_memo", "seller_flag", "buyer_message", "receiver_name",
                       "receiver_mobile", "receiver_city", "receiver_district", "receiver_address", "orders"):
            self.assertIn(member, trade)
        self.assertFalse([key for key in trade if key.startswith("_")])
        customisation = json.loads(trade["orders"][0]["customization"])
        self.assertEqual(customisation["pic"][0]["url"],
                         f"http://127.0.0.1:{self.web_ports['image']}/custom/101/front.png?x-oss-process=style/thumb")
        self.assertIn({"id": "t1", "key": "刻字", "content": "生日快乐"}, customisation["text"])

    def test_query_filters(self):
        cases = [
            ({"status": "WAIT_BUYER_PAY"}, {"4012000000000000105"}),
            ({"status": "TRADE_CLOSED"}, {"4012000000000000106"}),
            ({"status": "WAIT_BUYER_CONFIRM_GOODS"}, {"4012000000000000103"}),
            ({"start_created": "2026-12-09", "end_created": "2026-12-11"},
             {"4012000000000000101", "4012000000000000104", "4012000000000000105"}),
            ({"start_created": "2026-12-09", "end_created": "2026-12-09"}, {"4012000000000000104"}),
            ({"num_iid": 700100200401}, {"4012000000000000104"}),
            ({"num_iid": None}, set()),
            ({"download_img": True}, {"4012000000000000103"}),
            ({"seller_flag": True}, {"4012000000000000103", "4012000000000000106"}),
            ({"custom_tools": "no"}, {"4012000000000000106"}),
            ({"custom_tools": "prelvand"}, {"4012000000000000104"}),
            ({"custom_tools": "other"}, {"4012000000000000105"}),
            ({"custom_tools": "kvt", "kvt_text": True}, {"4012000000000000101", "4012000000000000103"}),
            ({"exportmemo": True}, {"4012000000000000103"}),
            # the automatic downloads' query
            ({"page_size": 50, "custom_tools": "kvt", "download_img": False, "status": "WAIT_SELLER_SEND_GOODS"},
             {"4012000000000000101", "4012000000000000102", "4012000000000000107", "4012000000000000108",
              "4012000000000109"}),
            ({"exportmemo": False, "custom_tools": "kvt", "kvt_text": True}, {"4012000000000000101"}),
        ]
        for filters, expected in cases:
            with self.subTest(filters=filters):
                self.assertEqual(self.tids(**filters), expected)

    def test_paging_keeps_the_total_and_the_newest_first_order(self):
        first = self.trades(page_no=1, page_size=4)
        rest = self.trades(page_no=3, page_size=4)
        self.assertEqual((first["total_num"], rest["total_num"]), (9, 9))
        self.assertEqual((len(first["order_list"]), len(rest["order_list"])), (4, 1))
        created = [t["created"] for t in first["order_list"]]
        self.assertEqual(created, sorted(created, reverse=True))

    def test_refusals(self):
        cases = [
            ({"command": "GET_TRADES_SOLD_NEW", "token": "unknown", "data": NO_FILTER}, "token无效或已过期"),
            ({"command": "GET_TRADES_SOLD_NEW", "data": NO_FILTER}, "token无效或已过期"),
            ({"command": "GET_TRADES_SOLD_NEW", "token": SHOP, "data": {**NO_FILTER, "download_img": "yes"}},
             "参数错误: download_img"),
            ({"command": "NO_SUCH", "token": SHOP, "data": {}}, "未知命令: NO_SUCH"),
            ({"command": "KVT_ORDER_OAID", "token": OTHER_SHOP, "data": {"tid": "4012000000000000101"}},
             "订单不存在: 4012000000000000101"),
        ]
        for request, message in cases:
            with self.subTest(request=request):
                self.assertEqual(self.conn.ask(request), {"success": False, "data": {}, "errorMessage": message})
        self.conn.sock.sendall(b"not json\n")
        self.assertEqual(self.conn.reply()["data"]["errorMessage"], "请求不是JSON对象")

    def test_single_trade_pictures_receiver_and_seller_settings(self):
        self.assertEqual(self.conn.command("GET_ORDER_TID", {"tid": "4012000000000109"})["data"]["info"]["tid"],
                         4012000000000109)
        self.assertEqual(self.conn.command("GET_ORDER_TID", {"tid": "999"}), {"success": True, "data": {},
                                                                             "errorMessage": ""})
        base = f"http://127.0.0.1:{self.web_ports['image']}/custom/101"
        urls = [f"{base}/front.png?x-oss-process=style/thumb", f"{base}/coaster.png?x-oss-process=style/thumb"]
        listing = self.conn.command("TRADE_IMG_LIST", {"url_list": urls})["data"]["list"]
        self.assertEqual(listing, [{"order": [{"url": urls[0], "copy": 2}]}])
        receiver = self.conn.command("KVT_ORDER_OAID", {"tid": "4012000000000000102"})["data"]
        self.assertEqual(receiver["top_oaid_decrypt_response"]["receiver_list"]["receiver"][0]["mobile"],
                         "13900000000-5678")
        flag = self.conn.command("KVT_GET_SELLER_FLAG", {"user_nick": "云织小铺", "seller_id": "2200001001"})
        self.assertEqual(flag["data"], {"seller_remarks": "；", "seller_flag": 2})

    def test_changes_show_at_the_next_query_on_another_connection(self):
        tid = "4012000000000000107"
        steps = [
            ("DOWNLOAD_ORDER_PIC", {"tid": tid}),
            ("SELLER_SAVE_EXPORTMEMO", {"tid_list": [tid]}),
            ("TRADE_MEMO_UPDATE", {"tid": tid, "token": SHOP, "user_nick": "云织小铺", "seller_remarks": "；",
                                   "flag": 4, "memo": "已退款", "seller_id": "2200001001"}),
            ("RP_REFUNDS_AGREE", {"trade_id": tid}),
        ]
        for name, data in steps:
            self.assertTrue(self.conn.command(name, data)["success"], name)
        self.assertFalse(self.conn.command("RP_REFUNDS_AGREE", {"trade_id": tid})["success"])
        self.assertEqual(self.conn.command("KVT_ORDER_ZIP", {"tid": "4012000000000000102", "seller_id": "2200001001"}),
                         {"success": True, "data": {}, "errorMessage": ""})
        other = Connection(self.port)
        self.addCleanup(other.close)
        trade = other.command("GET_ORDER_TID", {"tid": tid})["data"]["info"]
        self.assertEqual((trade["imgdownload"], trade["exportmemo"], trade["seller_flag"], trade["seller_memo"],
                          trade["status"], trade["orders"][0]["refund_status"]),
                         (True, True, 4, "已退款", "TRADE_CLOSED", "SUCCESS"))
        packed = other.command("GET_ORDER_TID", {"tid": "4012000000000000102"})["data"]["info"]
        self.assertTrue(packed["imgzip"])

    def test_memo_flags(self):
        # -1 (no colour chosen) keeps the trade's own flag; a colour outside 0 to 5 is refused.
        cases = [
            ("4012000000000000103", -1, True, 3),
            ("4012000000000000101", -1, True, 0),
            ("4012000000000000101", 5, True, 5),
            ("4012000000000000101", 6, False, 0),
            ("4012000000000000101", -2, False, 0),
            ("4012000000000000101", "2", False, 0),
            ("4012000000000000101", True, False, 0),
        ]
        for tid, flag, accepted, kept in cases:
            with self.subTest(tid=tid, flag=flag):
                self.control({"stand_in": "reset"})
                reply = self.conn.command("TRADE_MEMO_UPDATE", {"tid": tid, "token": SHOP, "user_nick": "云织小铺",
                                                                "seller_remarks": ",", "flag": flag, "memo": "待制作",
                                                                "seller_id": "2200001001"})
                self.assertEqual((reply["success"], reply["errorMessage"]), (accepted, "" if accepted else "旗帜颜色不正确"))
                trade = self.control({"stand_in": "trade", "tid": tid})["trade"]
                self.assertEqual(trade["seller_flag"], kept)
                self.assertEqual(trade["seller_memo"] == "待制作", accepted)

    def test_tokens_exchange_and_refresh_once(self):
        exchange = {"command": "EXCHANGE_TOKEN", "data": {"user_nick": "青柠定制工坊", "code": "stand-in-code-qingning"}}
        issued = self.conn.ask(exchange)["data"]["token"]
        self.assertEqual(set(issued), {"expires_in", "app_key", "access_token", "refresh_token", "token_type"})
        self.assertNotIn(issued["access_token"], (OTHER_SHOP,))
        self.assertEqual(self.trades(token=issued["access_token"])["total_num"], 2)
        self.assertEqual(self.conn.ask(exchange)["errorMessage"], "授权码已使用")
        refresh = {"command": "REFRESH_TOKEN", "data": {"refresh_token": issued["refresh_token"], "app_key": "58173620"}}
        renewed = self.conn.ask(refresh)["data"]["token"]
        self.assertNotEqual(renewed["access_token"], issued["access_token"])
        self.assertEqual(self.trades(token=renewed["access_token"])["total_num"], 2)
        self.assertEqual(self.conn.ask(refresh)["errorMessage"], "refresh_token无效或已使用")
        wrong = {"command": "EXCHANGE_TOKEN", "data": {"user_nick": "别的店", "code": "stand-in-code-yunzhi-sub"}}
        self.assertEqual(self.conn.ask(wrong)["errorMessage"], "授权码与店铺不符")

    def test_knobs(self):
        self.control({"stand_in": "knobs", "set": {"GET_ORDER_TID": {"refuse": "服务繁忙", "times": 1}}})
        self.assertEqual(self.conn.command("GET_ORDER_TID", {"tid": "1"})["errorMessage"], "服务繁忙")
        self.assertTrue(self.conn.command("GET_ORDER_TID", {"tid": "1"})["success"])
        # A success with other data; the refresh token is not taken by it.
        refresh = {"command": "REFRESH_TOKEN", "data": {"refresh_token": "stand-in-refresh-yunzhi-1", "app_key": "58173620"}}
        self.control({"stand_in": "knobs", "set": {"REFRESH_TOKEN": {"answer": {}, "times": 1}}})
        self.assertEqual(self.conn.ask(refresh), {"success": True, "data": {}, "errorMessage": ""})
        self.assertIn("access_token", self.conn.ask(refresh)["data"]["token"])
        # Never answered: the next request on the same connection is still served.
        self.control({"stand_in": "knobs", "set": {"ping": {"silent": True, "times": 1}}})
        self.conn.send({"action": "ping", "timestamp": 1})
        self.assertTrue(self.conn.ask({"action": "connect", "timestamp": 2})["success"])
        self.control({"stand_in": "knobs", "set": {"*": {"delay_ms": 300}}})
        self.assertTrue(self.conn.ask({"action": "ping", "timestamp": 3})["success"])
        self.control({"stand_in": "knobs", "set": {"connect": {"close": True}}})
        self.conn.send({"action": "connect", "timestamp": 4})
        self.assertIsNone(self.conn.reply())

    def test_knobs_copies_from_the_command_line_and_a_taken_port(self):
        process, ports = start("order_service.py", "--port", "0", "--refuse", "ping=维护中",
                               "--copies", "4022000000000000201=119")
        try:
            conn = Connection(ports["order"])
            self.addCleanup(conn.close)
            self.assertEqual(conn.ask({"action": "ping", "timestamp": 1})["errorMessage"], "维护中")
            page = conn.command("GET_TRADES_SOLD_NEW", {**NO_FILTER, "page_no": 3, "page_size": 50}, OTHER_SHOP)
            self.assertEqual((page["data"]["total_num"], len(page["data"]["order_list"])), (121, 21))
            self.assertTrue(conn.command("GET_ORDER_TID", {"tid": "4022000000000000201c119"}, OTHER_SHOP)["data"])
            taken = subprocess.run([sys.executable, os.path.join(HERE, "order_service.py"), "--port",
                                    str(ports["order"])], capture_output=True, text=True, timeout=120,
                                   stdin=subprocess.DEVNULL)
            self.assertEqual(taken.returncode, 3)
            self.assertTrue(taken.stderr.startswith(f"127.0.0.1:{ports['order']} is in use: "), taken.stderr)
        finally:
            stop(process)

    def test_servers_end_by_themselves(self):
        idle = subprocess.run([sys.executable, os.path.join(HERE, "order_service.py"), "--port", "0",
                               "--exit-after", "1"], capture_output=True, text=True, timeout=120,
                              stdin=subprocess.DEVNULL)
        self.assertEqual((idle.returncode, idle.stderr), (0, "stopping: idle for 1.0 s\n"))
        # The parent goes away without a word: the server notices and ends.
        parent = subprocess.Popen(["bash", "-c", f'"{sys.executable}" "{HERE}/web_service.py" '
                                   + " ".join(f"--port={role}=0" for role in self.web_ports)
                                   + " </dev/null & echo $!; sleep 300"], stdout=subprocess.PIPE, text=True)
        child = int(parent.stdout.readline())
        self.assertTrue(parent.stdout.readline().startswith("ready web_service "))
        parent.kill()
        parent.wait()
        parent.stdout.close()
        for _ in range(600):
            if not running(child):
                break
            time.sleep(0.1)
        self.assertFalse(running(child))

    # --- web service ------------------------------------------------------------------------

    def test_trade_and_order_archives_are_real_zip_files(self):
        status, headers, body = self.http("api", "/zip/4012000000000000101.zip")
        self.assertEqual((status, headers["Accept-Ranges"]), (200, "bytes"))
        names = zipfile.ZipFile(io.BytesIO(body)).namelist()
        self.assertIn("4012000000000000101001/2份_4012000000000000101001_1.png", names)
        self.assertIn("4012000000000000101001/1份_4012000000000000101001_2.jpg", names)
        text = zipfile.ZipFile(io.BytesIO(body)).read("4012000000000000101001/文字.txt").decode()
        self.assertEqual(text, "刻字：生日快乐\n字体：楷体\n")
        status, _, body = self.http("api", "/ozip/4012000000000000104-4012000000000000104001.zip")
        self.assertEqual(zipfile.ZipFile(io.BytesIO(body)).namelist()[0],
                         "4012000000000000104001/1份_4012000000000000104001_1.png")
        self.assertEqual(self.http("api", "/zip/404.zip")[0], 404)

    def test_a_fixture_trade_can_have_no_archive(self):
        sys.path.insert(0, HERE)
        import fixture
        import web_service
        data = fixture.load(fixture.DEFAULT_FIXTURE, "http://127.0.0.1:1")
        data["trades"][0]["_no_archive"] = True
        content = web_service.Content(data, tempfile.gettempdir())
        self.assertIsNone(content.trade_archive(str(data["trades"][0]["tid"])))
        self.assertIsNotNone(content.trade_archive(str(data["trades"][1]["tid"])))

    def test_archive_range_requests(self):
        _, _, whole = self.http("api", "/zip/4012000000000000101.zip")
        size = len(whole)
        cases = [
            ("bytes=100-", 206, whole[100:], f"bytes 100-{size - 1}/{size}"),
            ("bytes=0-9", 206, whole[:10], f"bytes 0-9/{size}"),
            ("bytes=-5", 206, whole[-5:], f"bytes {size - 5}-{size - 1}/{size}"),
            (f"bytes={size}-", 416, b"", f"bytes */{size}"),
            ("bytes=0-1,5-6", 200, whole, None),
        ]
        for header, status, body, content_range in cases:
            with self.subTest(range=header):
                got_status, headers, got = self.http("api", "/zip/4012000000000000101.zip", {"Range": header})
                self.assertEqual((got_status, got, headers.get("Content-Range")), (status, body, content_range))

    def test_slow_archives_arrive_whole_in_pieces(self):
        process, ports = start("web_service.py", "--slow-archives", "4:300",
                               *[f"--port={role}=0" for role in self.web_ports])
        try:
            _, _, whole = self.http("api", "/zip/4012000000000000101.zip")
            cases = [(None, 200, whole), ("bytes=10-", 206, whole[10:])]
            for header, status, body in cases:
                with self.subTest(range=header):
                    sock = socket.create_connection(("127.0.0.1", ports["api"]), timeout=30)
                    self.addCleanup(sock.close)
                    extra = f"Range: {header}\r\n" if header else ""
                    asked = time.monotonic()
                    sock.sendall(f"GET /zip/4012000000000000101.zip HTTP/1.1\r\nHost: x\r\n{extra}\r\n".encode())
                    received = b""
                    while b"\r\n\r\n" not in received:
                        received += sock.recv(65536)
                    head, _, rest = received.partition(b"\r\n\r\n")
                    while len(rest) < len(body):
                        rest += sock.recv(65536)
                    # Three gaps of 300 ms lie between the first piece and the last.
                    self.assertGreaterEqual(time.monotonic() - asked, 0.9)
                    self.assertTrue(head.startswith(f"HTTP/1.1 {status} ".encode()), head)
                    self.assertEqual(rest, body)
            self.assertEqual(self.http("api", "/zip/404.zip")[0], 404)
        finally:
            stop(process)
        refused = subprocess.run([sys.executable, os.path.join(HERE, "web_service.py"), "--slow-archives", "0:10"],
                                 capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("--slow-archives 0:10", refused.stderr)

    def test_archives_can_be_refused_or_served_corrupt(self):
        _, _, whole = self.http("api", "/zip/4012000000000000101.zip")
        self.addCleanup(self.http, "image", "/stand_in/archives?mode=whole")
        # Switched on any port; archives only change on the api port.
        self.assertEqual(self.http("image", "/stand_in/archives?mode=corrupt")[0], 200)
        status, headers, body = self.http("api", "/zip/4012000000000000101.zip")
        self.assertEqual((status, int(headers["Content-Length"]), body), (200, len(whole) // 2, whole[:len(whole) // 2]))
        with self.assertRaises(zipfile.BadZipFile):
            zipfile.ZipFile(io.BytesIO(body))
        self.assertEqual(self.http("help", "/stand_in/archives?mode=refuse")[0], 200)
        for path in ("/zip/4012000000000000101.zip", "/ozip/4012000000000000104-4012000000000000104001.zip"):
            with self.subTest(path=path):
                sock = socket.create_connection(("127.0.0.1", self.web_ports["api"]), timeout=30)
                self.addCleanup(sock.close)
                sock.sendall(f"GET {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
                with self.assertRaises(ConnectionResetError):
                    while sock.recv(65536):
                        pass
        self.assertEqual(self.http("image", "/brand/logo.png")[0], 200)
        self.assertEqual(self.http("image", "/stand_in/archives?mode=other")[0], 400)
        self.assertEqual(self.http("image", "/stand_in/archives?mode=whole")[0], 200)
        self.assertEqual(self.http("api", "/zip/4012000000000000101.zip")[2], whole)

    def test_pictures_and_pages(self):
        thumb = self.http("image", "/custom/101/front.png?x-oss-process=style/thumb&preview=true")
        full = self.http("full_image", "/custom/101/front.png?x-oss-process=style/thumb")
        self.assertEqual((thumb[0], thumb[2][:8], full[2][:8]), (200, b"\x89PNG\r\n\x1a\n", b"\x89PNG\r\n\x1a\n"))
        self.assertGreater(len(full[2]), len(thumb[2]))
        self.assertEqual(self.http("image", "/custom/101/back.jpg")[2][:3], b"\xff\xd8\xff")
        self.assertEqual(self.http("image", "/brand/logo.png")[0], 200)
        self.assertEqual(self.http("image", "/custom/none.png")[0], 404)
        self.assertIn("虚拟号", self.http("help", "/virtual-number")[2].decode())

    def test_icon_font_has_a_glyph_for_every_icon_class_of_the_page(self):
        from fontTools.ttLib import TTFont
        status, headers, css = self.http("export", "/iconfont/iconfont.css")
        self.assertEqual((status, headers["Content-Type"]), (200, "text/css; charset=utf-8"))
        css = css.decode()
        font_file = re.search(r'url\("([^"]+)"\)', css).group(1)
        status, headers, body = self.http("export", f"/iconfont/{font_file}")
        self.assertEqual((status, headers["Content-Type"], headers["Access-Control-Allow-Origin"]),
                         (200, "font/ttf", "*"))
        font = TTFont(io.BytesIO(body))
        glyphs = font.getGlyphSet()
        used = set()
        for folder, _, files in os.walk(os.path.join(REPO, "web", "src")):
            for name in files:
                if name.endswith((".vue", ".ts")) and "__tests__" not in folder:
                    with open(os.path.join(folder, name), encoding="utf-8") as file:
                        used.update(re.findall(r"['\"](icon-[a-z0-9-]+)['\"]", file.read()))
        self.assertTrue(used)
        for icon in used:
            code = re.search(rf'\.{icon}:before{{content:"\\([0-9a-f]+)";}}', css)
            self.assertIsNotNone(code, f"{icon} has no rule")
            glyph = font.getBestCmap().get(int(code.group(1), 16))
            self.assertIsNotNone(glyph, f"{icon}: no glyph at U+{code.group(1)}")
            self.assertGreater(font["glyf"][glyph].numberOfContours, 0, icon)
            self.assertIn(glyph, glyphs)

    def test_exported_sheet_is_served_as_xlsx(self):
        key = self.conn.command("SELLER_EXPORT_KVT_MEMO", {"tid_list": ["4012000000000000101"]})["data"]["url"]
        folder, name = key.split("/")
        self.assertTrue(name.endswith(".xlsx"), key)
        status, _, body = self.http("export", f"/{key}")
        self.assertEqual(status, 200)
        sheet = zipfile.ZipFile(io.BytesIO(body)).read("xl/worksheets/sheet1.xml").decode()
        self.assertIn("4012000000000000101", sheet)
        self.assertIn("刻字:生日快乐", sheet)
        self.assertEqual(self.http("export", "/../../etc/passwd")[0], 404)

    def test_authorisation_pages_lead_to_the_deep_link(self):
        callback = f"http://127.0.0.1:{self.web_ports['callback']}/callback/58173620?redirect_param=redirectApp"
        query = urllib.parse.urlencode({"response_type": "code", "client_id": "58173620", "redirect_uri": callback,
                                        "state": "velmor", "view": "web"})
        page = self.http("auth", f"/authorize?{query}")[2].decode()
        self.assertIn("code=stand-in-code-yunzhi-sub", page)
        status, _, body = self.http("callback", "/callback/58173620?redirect_param=redirectApp"
                                                "&code=stand-in-code-yunzhi-sub&state=velmor")
        link = ("velmor-58173620://callback?nick=%E4%BA%91%E7%BB%87%E5%B0%8F%E9%93%BA%3A%E5%AE%A2%E6%9C%8D"
                "%E5%B0%8F%E6%9E%97&token=stand-in-code-yunzhi-sub&type=tb&seller_id=2200001001")
        self.assertEqual(status, 200)
        self.assertIn(f"build/src/kvt_test_mode '{link}'", html.unescape(body.decode()))
        self.assertEqual(self.http("callback", "/callback/58173620?code=wrong")[0], 400)


class TryShopTest(unittest.TestCase):
    """What `scripts/try` starts the services with: the bigger shop and the kept tokens."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="stand-in-try-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.state = os.path.join(self.folder, "state", "tokens.json")

    def order_service(self, *args):
        process, ports = start("order_service.py", "--port", "0", "--export-dir", self.folder, *args)
        self.addCleanup(stop, process)
        conn = Connection(ports["order"])
        self.addCleanup(conn.close)
        return process, conn

    def test_generated_trades_page_at_every_size_with_young_and_reviewed_trades(self):
        _, conn = self.order_service("--generated-trades", "150")
        first = conn.command("GET_TRADES_SOLD_NEW", {**NO_FILTER, "page_size": 100})["data"]
        total = first["total_num"]
        self.assertEqual(total, 159)  # the fixture's nine and the generated ones
        for size in (15, 30, 50, 80, 100):
            pages = [conn.command("GET_TRADES_SOLD_NEW", {**NO_FILTER, "page_no": n, "page_size": size})["data"]
                     for n in range(1, -(-total // size) + 1)]
            self.assertGreaterEqual(len(pages), 2, size)
            self.assertEqual(sum(len(page["order_list"]) for page in pages), total, size)
        generated = [trade for trade in first["order_list"] + conn.command(
            "GET_TRADES_SOLD_NEW", {**NO_FILTER, "page_no": 2, "page_size": 100})["data"]["order_list"]
            if str(trade["tid"]).startswith("4013")]
        self.assertEqual(len(generated), 150)
        reviewed = [trade for trade in generated if not trade["orders"]]
        hour_ago = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(time.time() - 3600))
        young = [trade for trade in generated if trade["created"] > hour_ago]
        self.assertTrue(reviewed and young)
        for trade in generated:
            if trade["orders"]:
                self.assertGreaterEqual(len(trade["orders"]), 2, trade["tid"])
                self.assertTrue(all(json.loads(order["customization"])["pic"] for order in trade["orders"]))
        # The web service builds the same trades: a generated trade's archive holds each sub-order.
        web, ports = start("web_service.py", "--generated-trades", "150", "--export-dir", self.folder,
                           *[f"--port={role}=0" for role in
                             ("api", "image", "full_image", "export", "help", "auth", "callback")])
        self.addCleanup(stop, web)
        trade = next(trade for trade in generated if trade["orders"])
        with urllib.request.urlopen(f"http://127.0.0.1:{ports['api']}/zip/{trade['tid']}.zip", timeout=30) as answer:
            names = zipfile.ZipFile(io.BytesIO(answer.read())).namelist()
        self.assertEqual({name.split("/")[0] for name in names}, {order["oid"] for order in trade["orders"]})

    def test_issued_tokens_outlive_the_run_and_codes_are_taken_once_per_run(self):
        exchange = {"command": "EXCHANGE_TOKEN", "data": {"user_nick": "云织小铺", "code": "stand-in-code-yunzhi"}}
        process, conn = self.order_service("--state", self.state)
        issued = conn.ask(exchange)["data"]["token"]
        self.assertEqual(conn.ask(exchange)["errorMessage"], "授权码已使用")
        conn.close()
        stop(process)

        _, conn = self.order_service("--state", self.state)
        self.assertEqual(conn.command("GET_TRADES_SOLD_NEW", NO_FILTER, issued["access_token"])["data"]["total_num"], 9)
        again = conn.ask(exchange)["data"]["token"]
        self.assertNotIn(again["access_token"], (issued["access_token"],))
        refresh = {"command": "REFRESH_TOKEN", "data": {"refresh_token": issued["refresh_token"], "app_key": "58173620"}}
        self.assertIn("access_token", conn.ask(refresh)["data"]["token"])
        # Without the file, the tokens of the earlier runs are unknown.
        _, fresh = self.order_service()
        self.assertEqual(fresh.command("GET_TRADES_SOLD_NEW", NO_FILTER, issued["access_token"])["errorMessage"],
                         "token无效或已过期")

    def test_an_unreadable_state_file_starts_afresh(self):
        os.makedirs(os.path.dirname(self.state))
        with open(self.state, "w", encoding="utf-8") as file:
            file.write("{not json")
        _, conn = self.order_service("--state", self.state)
        exchange = {"command": "EXCHANGE_TOKEN", "data": {"user_nick": "云织小铺", "code": "stand-in-code-yunzhi"}}
        issued = conn.ask(exchange)["data"]["token"]
        with open(self.state, encoding="utf-8") as file:
            self.assertIn(issued["access_token"], json.load(file)["access"])


if __name__ == "__main__":
    unittest.main()
