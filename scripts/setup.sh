#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are missing.
# Idempotent: does nothing when everything is present.
#   LUMENAR_SKIP_SETUP=1   skip this step (a machine set up by hand)
# When the packages cannot be installed from here (no apt, or not root and
# no sudo), it lists them with the command that installs them and fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${LUMENAR_SKIP_SETUP:-}" = 1 ]; then
  echo "setup: skipped (LUMENAR_SKIP_SETUP=1)"
  exit 0
fi

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' "$here/packages.txt" | grep -v '^$')

# Tells the reader what to do instead, then fails.
#   cannot_install REASON COMMAND PACKAGE...
cannot_install() {
  local reason=$1 command=$2
  shift 2
  {
    echo "setup: $reason"
    echo "setup: packages to install (from scripts/packages.txt):"
    printf '  %s\n' "$@"
    echo "setup: install them with"
    echo "  $command"
    echo "setup: or, once they (or your system's equivalents) are installed by hand, run again with"
    echo "  LUMENAR_SKIP_SETUP=1 $0"
  } >&2
  exit 1
}

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  cannot_install "this machine has no apt (dpkg-query and apt-get were not found), so nothing can be checked or installed" \
    "your package manager (the list names Debian 12 packages)" "${wanted[@]}"
fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo_cmd=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#wanted[@]} packages present"
else
  apt_install="apt-get install -y --no-install-recommends ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    install_command="apt-get update && $apt_install"
  elif command -v sudo >/dev/null 2>&1; then
    install_command="sudo apt-get update && sudo $apt_install"
  else
    cannot_install "${#missing[@]} package(s) missing, and this user is not root and has no sudo" \
      "su -c 'apt-get update && $apt_install'" "${missing[@]}"
  fi
  echo "setup: installing ${missing[*]}"
  if ! "${sudo_cmd[@]}" apt-get update -qq ||
    ! "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    cannot_install "installing failed (see the messages above)" "$install_command" "${missing[@]}"
  fi
fi
# Debian's npm only when none is on the path: a Node that ships its own npm
# conflicts with Debian's package. Installed like the packages above, or
# named with the command that installs it.
if ! command -v npm >/dev/null 2>&1; then
  npm_install="apt-get install -y --no-install-recommends npm"
  if [ "$(id -u)" -ne 0 ] && [ ${#sudo_cmd[@]} -eq 0 ]; then
    cannot_install "npm is not on the PATH, and this user is not root and has no sudo" \
      "su -c 'apt-get update && $npm_install'" npm
  fi
  echo "setup: installing npm"
  if ! "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm; then
    cannot_install "installing npm failed (see the messages above)" \
      "${sudo_cmd[*]}${sudo_cmd[*]:+ }apt-get update && ${sudo_cmd[*]}${sudo_cmd[*]:+ }$npm_install" npm
  fi
fi
# Two tests' npm packages (nothing the program needs), fetched from the npm
# registry once, at the versions their lock files pin.
#   npm_ci FOLDER WHAT
npm_ci() {
  echo "setup: npm: fetching $2 from the npm registry (pinned by ${1#"$here/../"}/package-lock.json)"
  (cd "$1" && npm ci --no-audit --no-fund)
}
# The language-server client test (lumenar/cli/lsp-*).
lsp_client="$here/../lumenar/cli/tests/lsp-client"
if [ ! -d "$lsp_client/node_modules/vscode-jsonrpc" ]; then
  npm_ci "$lsp_client" "vscode-jsonrpc and vscode-languageserver-protocol for the language-server client test"
fi
# The template engine's reference (support/handlebars).
hb_reference="$here/../support/handlebars/tests/reference"
if [ ! -d "$hb_reference/node_modules/handlebars" ]; then
  npm_ci "$hb_reference" "handlebars for the template engine's conformance test"
fi
