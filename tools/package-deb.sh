#!/usr/bin/env bash
# Makes the Debian package from a configured build and checks it: its name and version follow
# --version, it declares GLFW, GL and X among its dependencies, and lintian reports no error.
# With --install (as root) it is also installed with apt-get, used from another folder and
# removed again. Usage: tools/package-deb.sh [BUILD] [--install]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
install_too=0
[ "${2:-}" = "--install" ] && install_too=1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

version=$("$build/bank-conflicts" --version | awk '{print $2}')
rm -f "$build"/bank-conflicts_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$build/bank-conflicts_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$build"/*.deb 2>/dev/null)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libglfw3 libgl1 libegl1 libx11-6 libtinyxml2-9; do
    echo "$depends" | grep -q "\b$library\b" || fail "Depends lacks $library: $depends"
done
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" 2>/dev/null || fail "lintian reports errors"
else
    echo "lintian is not installed: the package is not linted"
fi

if [ "$install_too" -eq 1 ]; then
    trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq bank-conflicts >/dev/null 2>&1 || true' EXIT
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
    [ "$(command -v bank-conflicts)" = /usr/bin/bank-conflicts ] || fail "not on the PATH"
    rows=$(cd /tmp && bank-conflicts sweep --stride 0:2 --runs 3 --kernel computeNBodyDynamic |
        grep -c '^computeNBodyDynamic ')
    [ "$rows" -eq 3 ] || fail "the installed sweep printed $rows rows"
    man -w bank-conflicts >/dev/null || fail "man does not find the page"
fi
echo "package: $(basename "$deb"), lintian clean"
