# Sourced by the tests of the scripts: `root`, the checkout; `work`, a
# scratch folder removed at exit; `stubs`, a folder for stand-in programs
# made by `stub NAME BODY` (BODY run by bash).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$work/bin
mkdir -p "$stubs"
stub() {
  printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$stubs/$1"
  chmod +x "$stubs/$1"
}
