#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build, the program and the tests need and the
# machine lacks. Uses sudo when not run as root.
set -euo pipefail

packages=(
    cmake g++ make pkg-config clang
    libglfw3-dev libimgui-dev libstb-dev python3-glad nlohmann-json3-dev libcli11-dev
    libgl-dev libgl1-mesa-dri libx11-dev libtinyxml2-dev
    spirv-headers spirv-tools glslang-dev glslang-tools libegl-dev
    googletest libgtest-dev libclang-rt-14-dev
    fonts-dejavu-core librsvg2-bin
    xvfb xdotool x11-utils imagemagick python3-jsonschema gnuplot-nox
    help2man man-db desktop-file-utils dpkg-dev lintian
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
