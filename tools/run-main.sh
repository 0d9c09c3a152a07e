#!/usr/bin/env bash
# The main job: make the example installer of examples/hello with qor-pack
# and run it without a user interface. It installs its payload into a new
# temporary folder (or the folder given as the second argument), printing a
# line per piece written and a summary; the status is the installer's.
set -u
build=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
example=$source_dir/examples/hello
work=$build/examples/hello
mkdir -p "$work"
installer=$work/hello-installer

"$build/qor-pack" --startup "$example/startup.txt" --payload "$example/payload" \
  -o "$installer" "$example/hello.ky" || exit 1
echo "made $installer"

target=${2:-$(mktemp -d "${TMPDIR:-/tmp}/hello-installer.XXXXXX")}
"$installer" -ui "$target"
status=$?
echo "hello-installer exited with status $status"
if [ "$status" -eq 0 ]; then
  echo "installed files:"
  (cd "$target" && find . -type f | sort)
fi
exit $status
