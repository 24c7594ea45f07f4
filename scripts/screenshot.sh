#!/usr/bin/env bash
# Saves the whole screen of $DISPLAY as OUT.png.
set -euo pipefail
if (($# != 1)); then
  echo "usage: $0 OUT.png" >&2
  exit 2
fi
: "${DISPLAY:?screenshot.sh needs a DISPLAY}"
import -window root "$1"
