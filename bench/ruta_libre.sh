#!/usr/bin/env bash
# ruta_libre with the name and all 998 numbered names taken: medians of alternated runs against
# 999 plain stat() calls on the same names, measured in the same run.
# Usage: bench/ruta_libre.sh [rounds]   (builds the test preset's helper first)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset pruebas --target bench_ruta_libre >/dev/null
exec build/pruebas/bench/bench_ruta_libre "${1:-31}"
