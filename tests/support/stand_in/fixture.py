"""The scripted fixture: shops with the tokens the service accepts, authorisation codes, and
trades in the form the order service delivers them."""

import copy
import datetime
import json
import os
import re

import generated_trades

DEFAULT_FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "orders.json")
_NOW_OFFSET = re.compile(r"^\{now-(\d+)\}$")


def load(path, image_host, copies=None, generated=0):
    """The fixture with its placeholders filled in and every customisation as JSON text.
    `copies` (tid → n) adds n copies of a trade, for paging through many trades; `generated`
    adds that many trades made from the first shop's sub-orders (a bigger shop to try by hand)."""
    with open(path, encoding="utf-8") as file:
        raw = json.load(file)
    raw["trades"].extend(generated_trades.generate(raw, generated))
    for tid, count in (copies or {}).items():
        raw["trades"].extend(_copies_of(raw["trades"], tid, count))
    now = datetime.datetime.now()

    def fill(value):
        if isinstance(value, str):
            match = _NOW_OFFSET.match(value)
            if match:
                moment = now - datetime.timedelta(seconds=int(match.group(1)))
                return moment.strftime("%Y-%m-%d %H:%M:%S")
            return value.replace("{image_host}", image_host.rstrip("/"))
        if isinstance(value, list):
            return [fill(item) for item in value]
        if isinstance(value, dict):
            return {key: fill(item) for key, item in value.items()}
        return value

    data = fill(raw)
    for trade in data["trades"]:
        _serialise_customisation(trade)
        for order in trade.get("orders", []):
            _serialise_customisation(order)
    return data


def _copies_of(trades, tid, count):
    """Copies with the ids tid + "c001" … (texts, so they never lose digits in the page)."""
    original = next((trade for trade in trades if str(trade["tid"]) == str(tid)), None)
    if original is None:
        raise ValueError(f"no trade {tid} to copy")
    result = []
    for number in range(1, count + 1):
        trade = copy.deepcopy(original)
        trade["tid"] = f"{tid}c{number:03d}"
        for order in trade.get("orders", []):
            order["oid"] = f"{order['oid']}c{number:03d}"
            order["orderId"] = order["oid"]
        result.append(trade)
    return result


def parse_copies(items):
    """["TID=N", …] from the command line → {tid: n}."""
    result = {}
    for item in items:
        tid, _, count = item.partition("=")
        result[tid] = int(count)
    return result


def _serialise_customisation(record):
    """Customisations are readable objects in the fixture but JSON text on the wire; the
    stand-in's own `_copy` members are kept aside for the picture list."""
    value = record.get("customization")
    if not isinstance(value, dict):
        return
    copies = {}
    for entry in value.get("pic", []):
        if "_copy" in entry:
            copies[entry["url"]] = entry.pop("_copy")
    record["_copies"] = copies
    record["_customisation"] = copy.deepcopy(value)
    record["customization"] = json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def public(record):
    """A record as the service sends it: without the stand-in's own members."""
    if isinstance(record, dict):
        return {key: public(value) for key, value in record.items() if not key.startswith("_")}
    if isinstance(record, list):
        return [public(item) for item in record]
    return record


def customisation(record):
    """The parsed customisation of a trade or sub-order, or None (absent or unreadable)."""
    if "_customisation" in record:
        return record["_customisation"]
    text = record.get("customization")
    if not isinstance(text, str):
        return None
    try:
        value = json.loads(text)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def pictures(data):
    """Every picture path the image hosts serve: item pictures and customisation pictures."""
    urls = []
    for trade in data["trades"]:
        for order in trade.get("orders", []):
            if order.get("pic_path"):
                urls.append(order["pic_path"])
            parsed = customisation(order) or {}
            urls.extend(entry.get("url", "") for entry in parsed.get("pic", []))
    return urls
