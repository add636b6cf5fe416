#!/bin/sh
# Runs a test command as an unprivileged user when started as root: some cases (a folder that
# cannot be listed) only exist for a user without root's file access. Exit code 77 = skipped.
if [ "$(id -u)" != 0 ]; then exec "$@"; fi
command -v setpriv >/dev/null 2>&1 || exit 77
as_nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
# The build folder may lie where that user cannot reach it.
$as_nobody test -x "$1" || exit 77
exec $as_nobody "$@"
