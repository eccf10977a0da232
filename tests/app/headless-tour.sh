#!/usr/bin/env bash
# The headless tour of scripts/run as a test: the sandbox on free ports and the client on a
# throw-away data root, nothing built. The tour runs twice on the same data root: the first
# start logs in for the first time and downloads the organisation, the second starts with the
# stored account (logged in by itself, the organisation read from the database and its version
# checked) and must reach every stop as the first did. The organisation stop's line names the
# online count of the top department row ("online N of M"): both runs must name the same, and
# someone must be online (the sandbox is quiet: nobody comes or goes between the runs). Every stop of the tour has its own bound; the test's time-out bounds
# the whole.
#
#   tests/app/headless-tour.sh BUILD_DIR
set -euo pipefail
BUILD_DIR=$(cd "$1" && pwd)
ROOT=$(mktemp -d "${TMPDIR:-/tmp}/kovalt-headless.XXXXXX")
trap 'rm -rf "$ROOT"' EXIT
STOPS="login server-address login-failed spinner home dock-ZKMsgViewController dock-messages-apps
  dock-OrgViewController dock-org-crumbs dock-ZKUNCompanyController dock-partners-open dock-MucMsgViewController
  dock-settings settings-alert settings-privacy settings-feedback settings-about card broadcast chat picker-grid apps
  fan lock app room room-members"

# Runs the tour once more on the data root (run number $1); its output in $ROOT/run$1/out.
tour() {
  mkdir -p "$ROOT/run$1"
  set +e
  TMPDIR="$ROOT/run$1" KV_SANDBOX_OPTIONS=--quiet KV_BUILD_DIR="$BUILD_DIR" "$(dirname "$0")/../../scripts/run" --headless --free-ports --no-build \
    --data-dir "$ROOT/data" >"$ROOT/run$1/out"
  local status=$?
  set -e
  cat "$ROOT/run$1/out"
  for stop in $STOPS; do
    if [ "$status" = 0 ] && [ ! -s "$(echo "$ROOT/run$1"/kovalt-tour.*)/$stop.png" ]; then
      echo "run $1: no picture of the stop $stop" >&2
      status=1
    fi
  done
  if [ "$status" != 0 ]; then
    echo "--- run $1: client log" >&2
    tail -n 40 "$ROOT/run$1"/kovalt-tour.*/client.log >&2 || true
    echo "--- sandbox log" >&2
    tail -n 40 "$ROOT/data/sandbox.log" >&2 || true
  fi
  return "$status"
}

# What the organisation stop's line of run $1 says of the top department row: "online N of M".
online_words() {
  sed -n 's/^tour: dock-OrgViewController .*\(online [0-9]* of [0-9]*\)$/\1/p' "$ROOT/run$1/out"
}

tour 1
tour 2
FIRST=$(online_words 1)
SECOND=$(online_words 2)
echo "organisation stop, top department row: first start \"$FIRST\", second start \"$SECOND\""
if [ -z "$FIRST" ] || [ "$FIRST" != "$SECOND" ]; then
  echo "the second start's top department row does not show the first start's online count" >&2
  exit 1
fi
case "$FIRST" in
  "online 0 of "*) echo "nobody online in the top department row" >&2; exit 1 ;;
esac
