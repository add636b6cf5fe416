"""The order service's thirteen commands over an in-memory copy of the fixture. Every change
(marks, memos, flags, refunds, packing, tokens) stays for the life of the process, so the next
query shows it."""

import datetime
import itertools
import os
import threading

import fixture
import media
from token_state import TokenState

TOKEN_COMMANDS = ("EXCHANGE_TOKEN", "REFRESH_TOKEN")
APP_KEY = "58173620"
TOKEN_LIFETIME_SECONDS = 7200
REFUNDABLE_STATUSES = ("WAIT_SELLER_SEND_GOODS", "PAID_FORBID_CONSIGN")
KNOWN_TOOLS = ("kvt", "prelvand")


class Refusal(Exception):
    """A command the service declines: its text becomes the envelope's errorMessage."""


class OrderStore:
    def __init__(self, data, export_dir, tokens=TokenState(None)):
        self._lock = threading.Lock()
        self._export_dir = export_dir
        self._shops = {shop["seller_id"]: shop for shop in data["shops"]}
        self._access = {}
        self._refresh = {}
        for shop in data["shops"]:
            for token in shop.get("access_tokens", []):
                self._access[token] = shop["seller_id"]
            for token in shop.get("refresh_tokens", []):
                self._refresh[token] = shop["seller_id"]
        self._tokens = tokens
        access, refresh, serial = tokens.load()
        self._access.update((token, seller) for token, seller in access.items() if seller in self._shops)
        self._refresh.update((token, seller) for token, seller in refresh.items() if seller in self._shops)
        self._last_serial = max(serial, 1)
        self._serial = itertools.count(self._last_serial + 1)
        self._codes = {entry["code"]: entry for entry in data.get("authorisations", [])}
        self._used_codes = set()
        self._trades = data["trades"]

    # --- dispatch -------------------------------------------------------------------------

    def handle(self, request):
        """The envelope's `data` for one command request, or raises Refusal."""
        command = request.get("command")
        handler = _HANDLERS.get(command)
        if handler is None:
            raise Refusal(f"未知命令: {command}")
        data = request.get("data")
        if not isinstance(data, dict):
            raise Refusal("缺少data参数")
        with self._lock:
            if command in TOKEN_COMMANDS:
                return handler(self, data)
            seller_id = self._access.get(request.get("token"))
            if seller_id is None:
                raise Refusal("token无效或已过期")
            return handler(self, data, seller_id)

    def trade(self, tid):
        """A copy of one trade as the service sends it (tests look at the state with it)."""
        with self._lock:
            found = self._find_any(tid)
            return fixture.public(found) if found else None

    # --- tokens ---------------------------------------------------------------------------

    def _issue(self, seller_id):
        shop = self._shops[seller_id]
        label = shop.get("token_label") or seller_id
        number = self._last_serial = next(self._serial)
        access = f"stand-in-access-{label}-{number}"
        refresh = f"stand-in-refresh-{label}-{number}"
        self._access[access] = seller_id
        self._refresh[refresh] = seller_id
        self._tokens.save(self._access, self._refresh, self._last_serial)
        return {"token": {"expires_in": TOKEN_LIFETIME_SECONDS, "app_key": APP_KEY, "access_token": access,
                          "refresh_token": refresh, "token_type": "Bearer"}}

    def exchange_token(self, data):
        code = data.get("code")
        entry = self._codes.get(code)
        if entry is None:
            raise Refusal("授权码无效")
        if code in self._used_codes:
            raise Refusal("授权码已使用")
        if data.get("user_nick") != entry["nick"]:
            raise Refusal("授权码与店铺不符")
        self._used_codes.add(code)
        return self._issue(entry["seller_id"])

    def refresh_token(self, data):
        seller_id = self._refresh.pop(data.get("refresh_token"), None)
        if seller_id is None:
            raise Refusal("refresh_token无效或已使用")
        if data.get("app_key") not in (APP_KEY, int(APP_KEY)):
            self._refresh[data.get("refresh_token")] = seller_id
            raise Refusal("app_key不正确")
        return self._issue(seller_id)

    # --- queries --------------------------------------------------------------------------

    def trades_sold(self, data, seller_id):
        page_no = _positive_int(data, "page_no")
        page_size = _positive_int(data, "page_size")
        checks = _trade_filters(data)
        found = [trade for trade in self._trades
                 if trade["_seller_id"] == seller_id and all(check(trade) for check in checks)]
        found.sort(key=lambda trade: trade["created"], reverse=True)
        page = found[(page_no - 1) * page_size: page_no * page_size]
        return {"order_list": fixture.public(page), "total_num": len(found)}

    def order_by_tid(self, data, seller_id):
        trade = self._find(data.get("tid"), seller_id)
        return {"info": fixture.public(trade)} if trade else {}

    def image_list(self, data, seller_id):
        urls = data.get("url_list")
        if not isinstance(urls, list):
            raise Refusal("缺少url_list参数")
        copies = {}
        for trade in self._trades:
            if trade["_seller_id"] == seller_id:
                for order in trade.get("orders", []):
                    copies.update(order.get("_copies", {}))
        records = [{"url": url, "copy": copies[url]} for url in urls if url in copies]
        return {"list": [{"order": records}]}

    def receiver(self, data, seller_id):
        trade = self._require(data.get("tid"), seller_id)
        found = [trade["_receiver"]] if trade.get("_receiver") else []
        return {"top_oaid_decrypt_response": {"receiver_list": {"receiver": found}}}

    def seller_flag(self, data, seller_id):
        if data.get("seller_id") not in (None, "", seller_id):
            raise Refusal("seller_id与token不符")
        return dict(self._shops[seller_id].get("seller_settings", {}))

    # --- changes --------------------------------------------------------------------------

    def memo_update(self, data, seller_id):
        trade = self._require(data.get("tid"), seller_id)
        flag = data.get("flag")
        # -1: no colour chosen (a shop whose default flag is -1 sends it), the trade keeps its own.
        if not isinstance(flag, int) or isinstance(flag, bool) or not -1 <= flag <= 5:
            raise Refusal("旗帜颜色不正确")
        memo = data.get("memo")
        if not isinstance(memo, str):
            raise Refusal("缺少memo参数")
        if flag != -1:
            trade["seller_flag"] = flag
        trade["seller_memo"] = memo
        return {}

    def pack(self, data, seller_id):
        trade = self._require(data.get("tid"), seller_id)
        if not any((fixture.customisation(order) or {}).get("pic") for order in trade.get("orders", [])):
            raise Refusal("订单没有定制图片")
        trade["imgzip"] = True
        return {}

    def agree_refund(self, data, seller_id):
        trade = self._require(data.get("trade_id"), seller_id)
        if trade["status"] not in REFUNDABLE_STATUSES:
            raise Refusal("当前订单状态不允许退款")
        trade["status"] = "TRADE_CLOSED"
        for order in trade.get("orders", []):
            order["refund_status"] = "SUCCESS"
        return {}

    def export_memo(self, data, seller_id):
        trades = self._require_list(data, seller_id)
        stamp = datetime.datetime.now().strftime("%Y%m%d%H%M%S")
        key = f"kvt-memo/kvtmemo-{stamp}-{next(self._serial)}.xlsx"
        rows = [_sheet_row(trade) for trade in trades]
        media.write_file(os.path.join(self._export_dir, key), media.spreadsheet(_SHEET_HEADER, rows))
        return {"url": key}

    def mark_pictures(self, data, seller_id):
        self._require(data.get("tid"), seller_id)["imgdownload"] = True
        return {}

    def mark_sheets(self, data, seller_id):
        for trade in self._require_list(data, seller_id):
            trade["exportmemo"] = True
        return {}

    # --- look-ups -------------------------------------------------------------------------

    def _find_any(self, tid):
        return next((trade for trade in self._trades if _same_id(trade["tid"], tid)), None)

    def _find(self, tid, seller_id):
        trade = self._find_any(tid)
        return trade if trade and trade["_seller_id"] == seller_id else None

    def _require(self, tid, seller_id):
        trade = self._find(tid, seller_id)
        if trade is None:
            raise Refusal(f"订单不存在: {tid}")
        return trade

    def _require_list(self, data, seller_id):
        tids = data.get("tid_list")
        if not isinstance(tids, list) or not tids:
            raise Refusal("缺少tid_list参数")
        return [self._require(tid, seller_id) for tid in tids]


_HANDLERS = {
    "EXCHANGE_TOKEN": OrderStore.exchange_token,
    "REFRESH_TOKEN": OrderStore.refresh_token,
    "GET_TRADES_SOLD_NEW": OrderStore.trades_sold,
    "GET_ORDER_TID": OrderStore.order_by_tid,
    "TRADE_IMG_LIST": OrderStore.image_list,
    "KVT_ORDER_OAID": OrderStore.receiver,
    "KVT_GET_SELLER_FLAG": OrderStore.seller_flag,
    "TRADE_MEMO_UPDATE": OrderStore.memo_update,
    "KVT_ORDER_ZIP": OrderStore.pack,
    "RP_REFUNDS_AGREE": OrderStore.agree_refund,
    "SELLER_EXPORT_KVT_MEMO": OrderStore.export_memo,
    "DOWNLOAD_ORDER_PIC": OrderStore.mark_pictures,
    "SELLER_SAVE_EXPORTMEMO": OrderStore.mark_sheets,
}
COMMANDS = tuple(_HANDLERS)

_SHEET_HEADER = ["订单号", "买家昵称", "创建时间", "宝贝", "SKU", "定制文字", "卖家备注"]


def _sheet_row(trade):
    titles, skus, texts = [], [], []
    for order in trade.get("orders", []):
        titles.append(order.get("title", ""))
        skus.append(order.get("sku_properties_name", ""))
        for item in (fixture.customisation(order) or {}).get("text", []):
            if item.get("id") not in ("template", "design") and item.get("content"):
                texts.append(f"{item['key']}:{item['content']}" if item.get("key") else item["content"])
    return [str(trade["tid"]), trade.get("buyer_nick", ""), trade.get("created", ""), "\n".join(titles),
            "\n".join(skus), "\n".join(texts), trade.get("seller_memo", "")]


def _same_id(a, b):
    # Ids come as numbers or texts; the page sends a typed trade id as text.
    return a is not None and b is not None and not isinstance(b, bool) and str(a) == str(b)


def _positive_int(data, name):
    value = data.get(name)
    if not isinstance(value, int) or isinstance(value, bool) or value < 1:
        raise Refusal(f"参数错误: {name}")
    return value


def _flag(data, name):
    """A toggle filter: None when off (the empty text or absent), else its boolean."""
    value = data.get(name, "")
    if value == "":
        return None
    if not isinstance(value, bool):
        raise Refusal(f"参数错误: {name}")
    return value


def _text(data, name, allowed=None):
    value = data.get(name, "")
    if not isinstance(value, str) or (allowed is not None and value not in ("",) + allowed):
        raise Refusal(f"参数错误: {name}")
    return value


def _trade_filters(data):
    checks = []
    status = _text(data, "status")
    if status:
        checks.append(lambda trade: trade["status"] == status)
    start, end = _text(data, "start_created"), _text(data, "end_created")
    for name, value in (("start_created", start), ("end_created", end)):
        if value:
            try:
                datetime.date.fromisoformat(value)
            except ValueError:
                raise Refusal(f"参数错误: {name}") from None
    if start:
        checks.append(lambda trade: trade["created"][:10] >= start)
    if end:
        checks.append(lambda trade: trade["created"][:10] <= end)
    if "num_iid" in data:
        item = data["num_iid"]
        checks.append(lambda trade: item is not None and any(
            order.get("num_iid") == item for order in trade.get("orders", [])))
    for name, member in (("download_img", "imgdownload"), ("exportmemo", "exportmemo"), ("kvt_text", "kvt_text")):
        wanted = _flag(data, name)
        if wanted is not None:
            checks.append(lambda trade, m=member, w=wanted: (trade.get(m) is True) == w)
    remarked = _flag(data, "seller_flag")
    if remarked is not None:
        checks.append(lambda trade: bool(trade.get("seller_memo")) == remarked)
    tool = _text(data, "custom_tools", ("no", "kvt", "prelvand", "other"))
    if tool == "no":
        checks.append(lambda trade: not trade.get("c2btype"))
    elif tool == "other":
        checks.append(lambda trade: trade.get("c2btype") and trade["c2btype"] not in KNOWN_TOOLS)
    elif tool:
        checks.append(lambda trade: trade.get("c2btype") == tool)
    return checks
