#!/usr/bin/env bash
# Fails when an engine file includes a header of a higher layer, or of
# another folder of its own rank, naming the file and the header; and when
# an engine header declares a hook table or a global function pointer.
# Usage: tools/check-layers.sh [source-root]
set -euo pipefail
tools=$(cd "$(dirname "$0")" && pwd)
root=${1:-$(cd "$tools/.." && pwd)}
cd "$root"
status=0

# The layer order, lowest first; folders on one line share a rank.
LAYERS='
platform/host
core
graphics
services
script
objects
text controls images
builtins
platform/windows
installer import/hypercard
program
'

# Known includes still to be removed, one "file header" pair a line.
exceptions=tools/layer-exceptions.txt
[ -f "$exceptions" ] || exceptions=/dev/null

present=()
for folder in $LAYERS; do
  [ -d "$folder" ] && present+=("$folder")
done
files=''
if [ ${#present[@]} -gt 0 ]; then
  files=$(find "${present[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.def' \) | sort)
fi
if [ -z "$files" ]; then
  echo "check-layers: no engine sources under $root" >&2
  exit 1
fi

# shellcheck disable=SC2086
{ grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' $files /dev/null || true; } |
  awk -v layers="$LAYERS" -v exceptions="$exceptions" '
    BEGIN {
      n = split(layers, lines, "\n")
      r = 0
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^[[:space:]]*$/) continue
        m = split(lines[i], names, " ")
        for (j = 1; j <= m; j++) { rank[names[j]] = r; folders[++count] = names[j] }
        r++
      }
      while ((getline line < exceptions) > 0) {
        if (line ~ /^[[:space:]]*(#|$)/) continue
        split(line, parts, " ")
        allowed[parts[1] " " parts[2]] = 1
      }
      status = 0
    }
    # The folder of a path: the longest layer folder it lies in.
    function folder(path,   best, k) {
      best = ""
      for (k = 1; k <= count; k++)
        if (index(path, folders[k] "/") == 1 && length(folders[k]) > length(best)) best = folders[k]
      return best
    }
    {
      colon = index($0, ":")
      file = substr($0, 1, colon - 1)
      header = substr($0, colon + 1)
      sub(/^[^"]*"/, "", header)
      sub(/".*$/, "", header)
      src = folder(file)
      dst = folder(header)
      if (src == "" || dst == "" || src == dst || rank[dst] < rank[src]) next
      if ((file " " header) in allowed) { used[file " " header] = 1; next }
      if (rank[dst] > rank[src])
        printf "%s: includes %s of a higher layer (%s above %s)\n", file, header, dst, src
      else
        printf "%s: includes %s of %s, a folder of its own rank\n", file, header, dst
      status = 1
    }
    END {
      # An exception that no longer happens must go from the list, so that
      # it cannot come back unnoticed.
      for (entry in allowed)
        if (!(entry in used)) {
          printf "%s: \"%s\" no longer happens; remove it\n", exceptions, entry
          status = 1
        }
      exit status
    }' || status=1

# No hook tables or global function pointers in engine headers: a lower
# layer reaches up only through a seam (core/seam.h). Names C libraries
# demand as plain function pointers go in `allowed`.
allowed=''
headers=$(printf '%s\n' $files | grep '\.h$' || true)
# shellcheck disable=SC2086
grep -Hn '' $headers /dev/null | awk -v allowed="$allowed" -f "$tools/check-seams.awk" || status=1
exit $status
