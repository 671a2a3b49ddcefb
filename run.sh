#!/usr/bin/env bash
# Starts the program: installs the missing Debian 12 packages (as root; the list test.sh uses),
# builds it in release mode when the build is missing or out of date, and runs it. Without a
# display it runs on Qt's VNC platform plugin and says where to point a VNC viewer.
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/deps.sh
install_build_deps

BUILD_DIR=${BUILD_DIR:-build-release}
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release ${CMAKE_ARGS:-}
fi
cmake --build "$BUILD_DIR" --target quorvane --parallel "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    port=${VNC_PORT:-5900}
    export QT_QPA_PLATFORM="vnc:size=${VNC_SIZE:-1280x800}:port=$port"
    echo "No display found: the program runs as a VNC server without a password."
    echo "Connect a VNC viewer to $(hostname -f 2>/dev/null || hostname):$port (localhost:$port on this machine)."
    echo "It listens on every network address of this machine; stop the program to stop it."
fi
exec "$BUILD_DIR/src/main/quorvane" "$@"
