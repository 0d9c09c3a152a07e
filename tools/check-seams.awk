# Finds hook tables and global function pointers declared in engine headers:
# an `extern` of a function-pointer type (written out, or through a typedef
# or using of one), or an `extern` of a struct that holds function pointers.
# A lower layer reaches up through a named interface instead (core/seam.h).
# Input: the headers' lines, as `file:line:text` from grep -Hn.
# Variable `allowed`: a space-separated list of names that C libraries demand
# as plain function pointers. A const table (a library's own dispatch, such
# as the drawing combiners) is not a seam: nothing above can fill it.
BEGIN {
  n = split(allowed, names, " ")
  for (i = 1; i <= n; i++) ok[names[i]] = 1
  status = 0
}
{
  # file:line:text
  p = index($0, ":"); file = substr($0, 1, p - 1); rest = substr($0, p + 1)
  p = index(rest, ":"); line = substr(rest, 1, p - 1); text = substr(rest, p + 1)
  lines[NR] = text; where[NR] = file ":" line; fileof[NR] = file
}
# Pass over the lines twice: first the function-pointer types and the
# structs that hold function pointers, then the externs of them.
END {
  for (i = 1; i <= NR; i++) {
    t = lines[i]
    if (match(t, /^[[:space:]]*typedef[^;]*\(\*[[:space:]]*[A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*\(/)) {
      s = t; sub(/^[^(]*\(\*[[:space:]]*/, "", s); sub(/\).*$/, "", s); fptype[s] = 1
    }
    if (match(t, /^[[:space:]]*using[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*=[^;]*\(\*\)/)) {
      s = t; sub(/^[[:space:]]*using[[:space:]]+/, "", s); sub(/[[:space:]]*=.*$/, "", s); fptype[s] = 1
    }
    if (match(t, /^(struct|class)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*(\{|:|$)/)) {
      s = t; sub(/^(struct|class)[[:space:]]+/, "", s); sub(/[^A-Za-z0-9_].*$/, "", s)
      current = s; currentfile = fileof[i]
    }
    if (match(t, /^\};/)) current = ""
    if (current != "" && fileof[i] == currentfile && t ~ /^[[:space:]]+[^\/]*\(\*[[:space:]]*[A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*\(/)
      table[current] = 1
  }
  for (i = 1; i <= NR; i++) {
    t = lines[i]
    if (t !~ /^[[:space:]]*extern[[:space:]]/ || t ~ /extern[[:space:]]+"C"/) continue
    # A const table is its own library's dispatch: nothing above can fill it.
    if (t ~ /^[[:space:]]*extern[[:space:]]+const[[:space:]]/) continue
    s = t; sub(/;.*$/, "", s)
    name = s; sub(/^.*[^A-Za-z0-9_]/, "", name)
    if (s ~ /\(\*/) { name = s; sub(/^[^(]*\(\*[[:space:]]*/, "", name); sub(/\).*$/, "", name) }
    if (name in ok) continue
    type = s; sub(/^[[:space:]]*extern[[:space:]]+/, "", type); sub(/^(const|struct|class)[[:space:]]+/, "", type)
    sub(/[^A-Za-z0-9_].*$/, "", type)
    if (s ~ /\(\*/ || (type in fptype && s !~ /\(/))
      { printf "%s: global function pointer %s; use a seam (core/seam.h)\n", where[i], name; status = 1 }
    else if (type in table && s !~ /\*/)
      { printf "%s: hook table %s (%s holds function pointers); use a seam (core/seam.h)\n", where[i], name, type; status = 1 }
  }
  exit status
}
