#!/usr/bin/env bash
# The main job: run the example installer of examples/hello, which the build
# makes (a script run by the runtime makes its stack, qor-pack packs it with
# the payload). With a display it shows its window, and clicking "Install"
# installs; without one it runs without a user interface, printing a line
# per piece written and a summary. It installs into a new temporary folder
# (or the folder given as the second argument); the status is the
# installer's.
set -u
build=$1
installer=$build/examples/hello/hello-installer
if [ ! -x "$installer" ]; then
  echo "$installer is not built (build the hello_installer target)" >&2
  exit 1
fi
echo "made $installer"

# A display that is named but cannot be reached would fail the start, so it
# is asked first.
has_display() {
  [ -n "${DISPLAY:-}" ] && command -v xdpyinfo >/dev/null 2>&1 && xdpyinfo >/dev/null 2>&1
}

target=${2:-$(mktemp -d "${TMPDIR:-/tmp}/hello-installer.XXXXXX")}
if has_display; then
  echo "showing the installer's window on $DISPLAY"
  "$installer" "$target"
else
  "$installer" -ui "$target"
fi
status=$?
echo "hello-installer exited with status $status"
if [ "$status" -eq 0 ]; then
  echo "installed files:"
  (cd "$target" && find . -type f | sort)
fi
exit $status
