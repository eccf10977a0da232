#!/usr/bin/env bash
# The headless tour of scripts/run as a test: the sandbox on free ports and the client on a
# throw-away data root, nothing built. Every stop of the tour has its own bound; the test's
# time-out bounds the whole.
#
#   tests/app/headless-tour.sh BUILD_DIR
set -euo pipefail
BUILD_DIR=$(cd "$1" && pwd)
ROOT=$(mktemp -d "${TMPDIR:-/tmp}/kovalt-headless.XXXXXX")
trap 'rm -rf "$ROOT"' EXIT
set +e
TMPDIR="$ROOT" KV_BUILD_DIR="$BUILD_DIR" "$(dirname "$0")/../../scripts/run" --headless --free-ports --no-build \
  --data-dir "$ROOT/data"
STATUS=$?
set -e
for stop in login server-address login-failed spinner home dock-ZKMsgViewController dock-messages-apps dock-OrgViewController dock-org-crumbs dock-ZKUNCompanyController dock-partners-open dock-MucMsgViewController dock-settings settings-alert settings-privacy settings-feedback settings-about card broadcast chat picker-grid apps fan lock app room room-members; do
  if [ "$STATUS" = 0 ] && [ ! -s "$(echo "$ROOT"/kovalt-tour.*)/$stop.png" ]; then
    echo "no picture of the stop $stop" >&2
    STATUS=1
  fi
done
if [ "$STATUS" != 0 ]; then
  echo "--- client log" >&2
  tail -n 40 "$ROOT"/kovalt-tour.*/client.log >&2 || true
  echo "--- sandbox log" >&2
  tail -n 40 "$ROOT/data/sandbox.log" >&2 || true
fi
exit "$STATUS"
