#!/usr/bin/env bash
# The include check on a small tree of its own: it fails on an include of a
# higher layer and of another folder of the same rank, passes on a listed
# exception, and fails on an exception that no longer happens; and on a
# hook table or a global function pointer in an engine header, while a
# const dispatch table and a seam pass.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{core,objects,text,controls,script,tools}
fail() { echo "check_layers_test: $*" >&2; exit 1; }

echo '#include "core/a.h"' >"$tree/objects/b.h"
: >"$tree/core/a.h"
"$check" "$tree" >/dev/null || fail "a downward include was refused"

echo '#include "objects/b.h"' >"$tree/core/c.cpp"
if out=$("$check" "$tree"); then fail "an upward include passed"; fi
grep -q '^core/c.cpp: includes objects/b.h of a higher layer' <<<"$out" || fail "unexpected report: $out"

echo 'core/c.cpp objects/b.h' >"$tree/tools/layer-exceptions.txt"
"$check" "$tree" >/dev/null || fail "a listed exception was refused"

rm "$tree/core/c.cpp"
if out=$("$check" "$tree"); then fail "a stale exception passed"; fi
grep -q 'no longer happens' <<<"$out" || fail "unexpected report: $out"
: >"$tree/tools/layer-exceptions.txt"

echo '#include "controls/d.h"' >"$tree/text/e.h"
if out=$("$check" "$tree"); then fail "an include of the same rank passed"; fi
grep -q '^text/e.h: includes controls/d.h of controls, a folder of its own rank' <<<"$out" || fail "unexpected report: $out"
rm "$tree/text/e.h"

printf 'class KyWidgetServices {\n public:\n  virtual bool frob(int) = 0;\n};\nusing KyOp = int (*)(int);\nextern const KyOp Kyops[4];\n' >"$tree/core/f.h"
"$check" "$tree" >/dev/null || fail "a seam or a const dispatch table was refused"
printf 'struct KyWidgetHooks {\n  bool (*frob)(int);\n};\nextern KyWidgetHooks Kywidgethooks;\n' >"$tree/objects/g.h"
if out=$("$check" "$tree"); then fail "a hook table passed"; fi
grep -q '^objects/g.h:4: hook table Kywidgethooks' <<<"$out" || fail "unexpected report: $out"
printf 'typedef bool (*KyFrobHook)(int);\nextern KyFrobHook Kyfrobhook;\n' >"$tree/objects/g.h"
if out=$("$check" "$tree"); then fail "a global function pointer passed"; fi
grep -q '^objects/g.h:2: global function pointer Kyfrobhook' <<<"$out" || fail "unexpected report: $out"
