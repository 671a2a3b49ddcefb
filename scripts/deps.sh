# Sourced by test.sh and run.sh: installs the Debian packages the build, the tests and the program need.
BUILD_PACKAGES=(
    cmake g++ make pkg-config python3
    qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-5compat-dev libgl-dev
    libsqlite3-dev sqlite3 libimobiledevice-dev libplist-dev
    poppler-utils  # pdftotext: the export tests read the text of the PDF files written
    # For running the program: Qt's platform plugins (the VNC one where there is no display)
    # and the daemon through which the device library reaches iPhones.
    qt6-qpa-plugins usbmuxd
)

missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

install_packages() {
    local missing
    missing=$(missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: $missing (run as root to install them)" >&2
        return 1
    fi
    apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
}

install_build_deps() {
    install_packages "${BUILD_PACKAGES[@]}"
}
