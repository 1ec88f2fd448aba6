#!/usr/bin/env bash
# The README names every folder whose tests scripts/test.sh runs again under
# ThreadSanitizer: the list in the script is the one that holds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
folders=$(sed -n 's/^for m in \(.*\); do$/\1/p' "$root/scripts/test.sh" | head -n 1)
[ -n "$folders" ] || { echo "scripts/test.sh: the ThreadSanitizer folder list was not found"; exit 1; }
# The README's sentence, from "under ThreadSanitizer:" to its full stop, on one line.
sentence=$(tr '\n' ' ' <"$root/README.md" | sed -n 's/.*again under ThreadSanitizer: \([^.]*\)\..*/\1/p')
[ -n "$sentence" ] || { echo "README.md: the sentence listing the ThreadSanitizer folders was not found"; exit 1; }
missing=0
for f in $folders; do
  case " $(echo "$sentence" | tr ',' ' ') " in
    *" $f "*) ;;
    *) echo "README.md does not name $f among the ThreadSanitizer folders"; missing=1 ;;
  esac
done
[ "$missing" -eq 0 ] && echo "ok: the README names all $(echo "$folders" | wc -w) ThreadSanitizer folders"
