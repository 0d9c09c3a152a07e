#!/usr/bin/env bash
# The main job: run the runtime. Without a project capsule in the executable
# it says so and stops; the status is reported rather than failing make.
build=$1
"$build/qor" -ui
status=$?
echo "qor exited with status $status"
exit 0
