#!/usr/bin/env bash
# The Base64 decoder on 256 MiB of Base64 text against coreutils `base64 -d` on the same data.
# Usage: bench/base64.sh [rounds]   (builds the test preset's helper first)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset pruebas --target bench_base64 >/dev/null
carpeta=$(mktemp -d "${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/bench-base64-XXXXXX")
trap 'rm -rf "$carpeta"' EXIT
# 192 MiB of random bytes make exactly 256 MiB of Base64, on one line and padded as it comes.
head -c $((192 * 1024 * 1024)) /dev/urandom | base64 -w0 >"$carpeta/datos.b64"
build/pruebas/bench/bench_base64 "$carpeta/datos.b64" "${1:-7}"
