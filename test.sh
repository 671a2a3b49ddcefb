#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root), builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/deps.sh
install_build_deps

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 600
