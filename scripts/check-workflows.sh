#!/usr/bin/env bash
# Checks each GitHub workflow file against the workflow schema, one file per
# call, with the validator pinned in scripts/workflow-check/package-lock.json
# and installed into the build tree (again whenever the lockfile changes).
# Usage: scripts/check-workflows.sh [BUILD_DIR]   (default build/workflow-check)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$root/build/workflow-check}" && cd "${1:-$root/build/workflow-check}" && pwd)"

fail() {
  echo "check-workflows: $*" >&2
  exit 1
}

validator="$out/node_modules/.bin/action-validator"
"$root/scripts/npm-pinned.sh" check-workflows "$root/scripts/workflow-check" "$out" \
  node_modules/.bin/action-validator

status=0
for workflow in "$root"/.github/workflows/*.yml; do
  if "$validator" "$workflow"; then
    echo "check-workflows: ${workflow#"$root"/} is valid"
  else
    echo "check-workflows: ${workflow#"$root"/} is not valid (see above)" >&2
    status=1
  fi
done
exit "$status"
