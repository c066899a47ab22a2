#!/usr/bin/env bash
# Installs what building and testing tarvek needs. Idempotent: quick when all is present.
set -euo pipefail

packages=(cmake g++ make libceres-dev libeigen3-dev libgtest-dev openjdk-17-jdk-headless default-jdk-headless junit5)
# The fuzz target: clang with libFuzzer and the sanitizer runtimes, and
# clang's OpenMP runtime.
packages+=(clang libclang-rt-dev libomp-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# CImg is one header; its Debian package depends on OpenCV and X11, so take the
# header straight out of the package instead of installing it.
cimg_header=/usr/local/include/CImg.h
if [ ! -f /usr/include/CImg.h ] && [ ! -f "$cimg_header" ]; then
  echo "setup: extracting CImg.h from cimg-dev"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get download cimg-dev >/dev/null 2>&1) || {
    "${sudo_cmd[@]}" apt-get update -qq
    (cd "$work" && apt-get download cimg-dev >/dev/null)
  }
  dpkg-deb -x "$work"/cimg-dev_*.deb "$work/x"
  "${sudo_cmd[@]}" install -D -m 644 "$work/x/usr/include/CImg.h" "$cimg_header"
fi
