#!/bin/sh
# The real LumenarWizard under a virtual X server: it opens a copy of a
# project, takes a screenshot of each of its five pages and closes with
# Cancel, which must leave the file as it was.
#   smoke.sh <LumenarWizard> <project.lmproj>
# Screenshots go to $WIZARD_SHOTS_DIR (default /tmp/wizard-shots); the
# test sets a folder of its build tree, so two trees' runs never share one.
set -eu
program=$1
fixture=$2
shots=${WIZARD_SHOTS_DIR:-/tmp/wizard-shots}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$fixture" "$work/App.lmproj"
mkdir -p "$shots"
rm -f "$shots"/page-*.png
status=0
LUMENAR_WIZARD_SNAPSHOTS=$shots QT_QPA_PLATFORM=xcb \
  timeout 90 xvfb-run -a -s "-screen 0 1024x768x24" "$program" "$work/App.lmproj" || status=$?
if [ "$status" -ne 0 ]; then
  echo "smoke: LumenarWizard ended with status $status"
  exit 1
fi
for n in 1 2 3 4 5; do
  if [ ! -s "$shots/page-$n.png" ]; then
    echo "smoke: no screenshot $shots/page-$n.png"
    exit 1
  fi
done
if ! cmp -s "$fixture" "$work/App.lmproj"; then
  echo "smoke: Cancel changed the project file"
  exit 1
fi
echo "smoke: 5 screenshots in $shots"
