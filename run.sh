#!/usr/bin/env bash
# Starts Quillon: installs what is missing, builds it when needed, and runs it with the optional
# folder or image given. A second start with an image hands the image to the Quillon already running.
set -euo pipefail

if [ $# -gt 1 ]; then
  echo "usage: ./run.sh [FOLDER|IMAGE]" >&2
  exit 2
fi
arg=()
if [ $# -eq 1 ]; then
  if [ ! -e "$1" ]; then
    echo "run.sh: $1 does not exist" >&2
    exit 2
  fi
  # Absolute before the directory change below.
  arg=("$(realpath -s -- "$1")")
fi

cd "$(dirname "$(realpath "$0")")"
scripts/install-deps
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja
fi
# Turnkit too, so that the commands the README gives for it work after this.
cmake --build build --target quillon turnkit_command

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: Quillon is built, but there is no display to show it on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run it on a virtual X display instead:  xvfb-run -a ./run.sh ${arg[*]:-[FOLDER|IMAGE]}" >&2
  exit 1
fi
exec build/bin/quillon "${arg[@]}"
