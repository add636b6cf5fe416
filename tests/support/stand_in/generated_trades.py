"""A bigger shop for trying the program by hand: trades made from the fixture's own customised
sub-orders, enough to page through at every page size. The same count gives the same trades in
every process (ids, items, pictures, texts), so the order and web services agree on them; only
their created times follow the clock."""

import copy

TID_PREFIX = "4013"
REVIEW_EVERY = 9  # every ninth trade has no sub-orders yet: its customisation is under review
YOUNG_EVERY = 10  # every tenth trade was created minutes ago
STATUSES = ("WAIT_SELLER_SEND_GOODS", "WAIT_SELLER_SEND_GOODS", "WAIT_SELLER_SEND_GOODS",
            "WAIT_BUYER_CONFIRM_GOODS", "WAIT_BUYER_PAY", "TRADE_CLOSED")
BUYERS = ("t**小满", "l**阿青", "z**若溪", "w**星河", "c**木木", "h**一一", "s**橙子")
MEMOS = ("", "", "", "加急", "送礼，包装好看些")


def generate(raw, count):
    """`count` new trades for the first shop of the raw (unfilled) fixture, newest first."""
    if count <= 0:
        return []
    seller_id = raw["shops"][0]["seller_id"]
    templates = [order for trade in raw["trades"] if trade["_seller_id"] == seller_id
                 for order in trade.get("orders", [])
                 if isinstance(order.get("customization"), dict) and order["customization"].get("pic")]
    if not templates:
        raise ValueError("the fixture's first shop has no sub-order with pictures to build trades from")
    return [_trade(number, seller_id, templates) for number in range(1, count + 1)]


def _trade(number, seller_id, templates):
    tid = f"{TID_PREFIX}{number:015d}"
    status = STATUSES[number % len(STATUSES)]
    trade = {
        "_seller_id": seller_id,
        "tid": tid,
        # Young trades a few minutes old, the others an hour and more apart, newest first.
        "created": f"{{now-{60 * number}}}" if number % YOUNG_EVERY == 1 else f"{{now-{3600 * number}}}",
        "buyer_nick": BUYERS[number % len(BUYERS)],
        "status": status,
        "c2btype": "kvt",
        "imgzip": number % 3 != 0,
        "imgdownload": number % 4 == 0,
        "kvt_text": True,
        "exportmemo": number % 5 == 0,
        "seller_memo": MEMOS[number % len(MEMOS)],
        "seller_flag": number % 6,
        "buyer_message": "",
        "receiver_name": "王**",
        "receiver_mobile": "138****1234",
        "receiver_city": "杭州市",
        "receiver_district": "西湖区",
        "receiver_address": "文**路**号",
        "orders": [],
    }
    if number % REVIEW_EVERY == 0:
        return trade
    for index in range(2 + number % 3):  # two to four customised sub-orders
        order = copy.deepcopy(templates[(number + index) % len(templates)])
        order["oid"] = order["orderId"] = f"{tid}{index + 1:03d}"
        order["refund_status"] = "SUCCESS" if status == "TRADE_CLOSED" else ""
        trade["orders"].append(order)
    return trade
