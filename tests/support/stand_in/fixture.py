"""The scripted fixture: shops with the tokens the service accepts, authorisation codes, and
trades in the form the order service delivers them."""

import copy
import datetime
import json
import os
import re

DEFAULT_FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "orders.json")
_NOW_OFFSET = re.compile(r"^\{now-(\d+)\}$")


def load(path, image_host):
    """The fixture with its placeholders filled in and every customisation as JSON text."""
    with open(path, encoding="utf-8") as file:
        raw = json.load(file)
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
