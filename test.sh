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

# The same tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of
# their own, at -O1 with line tables only (about 32 minutes of processor time to build, against about 7
# for the normal build). A machine with fewer than 8 cores skips it, since it would not fit in CI's
# time there; SANITIZE=1 or SANITIZE=0 decides by hand.
SANITIZE=${SANITIZE:-$([ "$(nproc)" -ge 8 ] && echo 1 || echo 0)}
if [ "$SANITIZE" = 1 ]; then
    SANITIZE_DIR=${SANITIZE_DIR:-$BUILD_DIR-asan}
    cmake -S . -B "$SANITIZE_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONTACTS_SANITIZE=ON \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" ${CMAKE_ARGS:-}
    cmake --build "$SANITIZE_DIR" --parallel "$(nproc)"
    ctest --test-dir "$SANITIZE_DIR" --output-on-failure --parallel "$(nproc)" --timeout 900
else
    echo "Sanitizer build skipped (fewer than 8 cores; SANITIZE=1 runs it)"
fi
