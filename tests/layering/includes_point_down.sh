#!/usr/bin/env bash
# Fails when an include of the native side points upward. Each folder may include its own
# headers and those of the layers below it: runtime ← commands ← framework (api ← plugins ←
# gtk) ← shell, tcp_bridge, downloads ← app; config/ is data that only app reads. An include in
# angle brackets whose first folder is one of the project's counts too: src/ is a public include
# folder, so `#include <app/run.hpp>` compiles anywhere.
set -euo pipefail
root=${1:?usage: includes_point_down.sh <source root>}
cd "$root"

# folder, then the include prefixes its files may use.
rules=(
  "src/runtime runtime/"
  "src/commands runtime/ commands/"
  "src/framework/api runtime/ commands/ framework/api/"
  "src/framework/embed framework/api/"
  "src/framework/plugins runtime/ commands/ framework/api/ framework/plugins/"
  "src/framework/gtk runtime/ commands/ framework/"
  "src/shell runtime/ commands/ framework/ shell/"
  "src/tcp_bridge runtime/ commands/ framework/ tcp_bridge/"
  "src/downloads runtime/ commands/ framework/ downloads/"
  "src/app runtime/ commands/ framework/ config/ shell/ tcp_bridge/ downloads/ app/"
  "config runtime/ commands/ framework/ config/"
)

# The first folders of the project's own include paths.
declare -A own=()
for rule in "${rules[@]}"; do
  read -r _ allowed <<<"$rule"
  for prefix in $allowed; do own[${prefix%%/*}]=1; done
done

found=0
checked=()
for rule in "${rules[@]}"; do
  read -r folder allowed <<<"$rule"
  checked+=("$folder")
  while IFS= read -r hit; do
    # hit: file:line:#include "path" or file:line:#include <path>
    if [[ $hit =~ include[[:space:]]*\"([^\"]*)\" ]]; then
      path=${BASH_REMATCH[1]}
    elif [[ $hit =~ include[[:space:]]*\<([^\>]*)\> ]]; then
      path=${BASH_REMATCH[1]}
      [[ $path == */* && -n ${own[${path%%/*}]:-} ]] || continue
    else
      continue
    fi
    ok=0
    for prefix in $allowed; do
      [[ $path == "$prefix"* ]] && ok=1
    done
    if ((!ok)); then
      echo "upward include: $hit ($folder may include only: $allowed)"
      found=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$folder" --include='*.cpp' --include='*.hpp' || true)
done

# Every folder that holds native sources has a rule, so a new one cannot slip past.
while IFS= read -r dir; do
  covered=0
  for folder in "${checked[@]}"; do
    [[ $dir == "$folder" || $dir == "$folder"/* ]] && covered=1
  done
  if ((!covered)); then
    echo "no layering rule for $dir"
    found=1
  fi
done < <(find src -name '*.cpp' -o -name '*.hpp' | xargs -n1 dirname | sort -u)

exit "$found"
