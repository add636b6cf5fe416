"""The loopback addresses of the test build, read from web/.env.test."""

import os
import tempfile
from urllib.parse import urlsplit

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
DEFAULT_ENV = os.path.join(REPO, "web", ".env.test")


def read(path=DEFAULT_ENV):
    values = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            line = line.strip()
            if line and not line.startswith("#") and "=" in line:
                key, value = line.split("=", 1)
                values[key.strip()] = value.strip()
    return values


def port_of(url):
    return urlsplit(url).port


def default_export_dir():
    """Where the order service writes exported sheets and the web service serves them from."""
    return os.path.join(tempfile.gettempdir(), f"kvt-stand-in-exports-{os.getuid()}")
