#!/usr/bin/env bash
# Applies .clang-format to the C++ files a change touches, never to the whole
# tree (that would bury every other change in one commit of blanks).
#   scripts/format.sh                 files changed against HEAD, staged or not, and new files
#   scripts/format.sh <base-ref>      files changed since <base-ref> (e.g. main)
#   scripts/format.sh --check [ref]   only list the files that are not formatted; exit 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."

CHECK=0
if [ "${1:-}" = "--check" ]; then
  CHECK=1
  shift
fi
BASE="${1:-HEAD}"

command -v clang-format >/dev/null || { echo "format.sh: clang-format is not installed (scripts/install-deps.sh)" >&2; exit 2; }

mapfile -t files < <(
  { git diff --name-only --diff-filter=ACMR "$BASE" -- ; git ls-files --others --exclude-standard ; } |
    grep -E '\.(cpp|h|hpp|cc|mm)$' | grep -Ev '^(build|resources)/' | sort -u
)
[ ${#files[@]} -eq 0 ] && exit 0

status=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if [ "$CHECK" = 1 ]; then
    if ! clang-format --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      status=1
    fi
  else
    clang-format --style=file -i "$f"
  fi
done
exit $status
