#!/usr/bin/env bash
# scripts/setup with stand-ins for node, npm and dpkg-query on PATH: a Node.js the page's build
# tools refuse (or none) stops it with one line before any package work; a fitting one passes.
set -uo pipefail
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "install ok installed"\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\necho 10.0.0\n' >"$work/bin/npm"
chmod +x "$work/bin/dpkg-query" "$work/bin/npm"
failures=0

run() {  # version ('' for no node) expected-status
  if [ -n "$1" ]; then
    printf '#!/bin/sh\necho %s\n' "$1" >"$work/bin/node"
  else
    printf '#!/bin/sh\nexit 127\n' >"$work/bin/node"
  fi
  chmod +x "$work/bin/node"
  PATH="$work/bin:$PATH" "$setup" >"$work/out" 2>"$work/err"
  local status=$?
  local lines
  lines=$(wc -l <"$work/err")
  if [ "$2" -eq 0 ]; then
    if [ $status -ne 0 ] || [ -s "$work/err" ]; then
      echo "FAIL node '$1': status $status, stderr: $(cat "$work/err")"; failures=$((failures + 1))
    fi
  elif [ $status -eq 0 ] || [ "$lines" -ne 1 ] || ! grep -q 'need Node.js ^20.19.0, ^22.13.0 or >=24' "$work/err" ||
    [ -s "$work/out" ]; then
    echo "FAIL node '$1': status $status, stderr: $(cat "$work/err"), stdout: $(cat "$work/out")"
    failures=$((failures + 1))
  fi
}

for refused in v18.19.0 v20.18.3 v21.7.3 v22.12.0 v23.11.0 ''; do run "$refused" 1; done
for accepted in v20.19.0 v22.13.0 v24.3.0; do run "$accepted" 0; done
exit $((failures > 0))
