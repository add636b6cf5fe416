"""The tokens the order service issued, kept in a file across its runs, so that a shop the
program saved in an earlier run still works. Authorisation codes are not kept: each is taken
once per run, so a shop can be added again in the next one."""

import json
import os
import tempfile


class TokenState:
    """`path` None: nothing is kept (the tests' default)."""

    def __init__(self, path):
        self._path = path

    def load(self):
        """(access token → seller id, refresh token → seller id, last serial), empty when the
        file is missing or unreadable (then the next save starts it afresh)."""
        if self._path is None:
            return {}, {}, 0
        try:
            with open(self._path, encoding="utf-8") as file:
                saved = json.load(file)
            access, refresh = dict(saved["access"]), dict(saved["refresh"])
            serial = int(saved["serial"])
        except (OSError, ValueError, KeyError, TypeError):
            return {}, {}, 0
        return access, refresh, serial

    def save(self, access, refresh, serial):
        if self._path is None:
            return
        folder = os.path.dirname(os.path.abspath(self._path))
        os.makedirs(folder, mode=0o700, exist_ok=True)
        text = json.dumps({"access": access, "refresh": refresh, "serial": serial}, indent=2)
        # Written beside and renamed over, so a run that ends mid-write leaves the old file.
        handle, temporary = tempfile.mkstemp(dir=folder, prefix=".tokens-")
        with os.fdopen(handle, "w", encoding="utf-8") as file:
            file.write(text + "\n")
        os.replace(temporary, self._path)
