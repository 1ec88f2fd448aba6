#!/usr/bin/env bash
# scripts/setup.sh on machines where it cannot install: every way it fails
# ends with its own "cannot install" message and status 1, never with a
# package manager's raw error. The machine is stood in for by a PATH of
# stubs: every listed package is present, npm is not, apt-get fails the way
# it does without root.
set -euo pipefail
source "$(dirname "$0")/stubs.sh"

for tool in dirname sed grep cat; do ln -s "$(command -v "$tool")" "$stubs/$tool"; done
stub dpkg-query 'printf "install ok installed"'
stub apt-get 'echo "E: Could not open lock file /var/lib/dpkg/lock-frontend - open (13: Permission denied)" >&2; exit 100'

failures=0
# expect NAME UID WITH_SUDO PATTERN...: setup fails with status 1 and its
# standard error holds every pattern (fixed strings) and no raw apt error.
expect() {
  local name=$1 uid=$2 with_sudo=$3
  shift 3
  stub id "echo $uid"
  rm -f "$stubs/sudo"
  [ "$with_sudo" = yes ] && stub sudo '"$@"'
  local status=0
  PATH=$stubs "$(command -v bash)" "$root/scripts/setup.sh" >"$work/out" 2>"$work/err" || status=$?
  local ok=1
  [ "$status" -eq 1 ] || { echo "$name: status $status, expected 1"; ok=0; }
  for pattern in "$@"; do
    grep -qF -- "$pattern" "$work/err" || { echo "$name: missing on standard error: $pattern"; ok=0; }
  done
  if grep -q '^E: ' "$work/err"; then
    # apt-get's own lines may precede the message, but never end the run.
    tail -n 1 "$work/err" | grep -q '^E: ' && { echo "$name: ends with apt's raw error"; ok=0; }
  fi
  if [ "$ok" -eq 0 ]; then
    sed 's/^/    /' "$work/err"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

expect "not root, no sudo, no npm" 1000 no \
  "setup: npm is not on the PATH, and this user is not root and has no sudo" \
  "su -c 'apt-get update && apt-get install -y --no-install-recommends npm'" \
  "LUMENAR_SKIP_SETUP=1"
expect "root, npm cannot be installed" 0 no \
  "setup: installing npm failed (see the messages above)" \
  "apt-get update && apt-get install -y --no-install-recommends npm"
expect "sudo, npm cannot be installed" 1000 yes \
  "setup: installing npm failed (see the messages above)" \
  "sudo apt-get update && sudo apt-get install -y --no-install-recommends npm"

[ "$failures" -eq 0 ]
