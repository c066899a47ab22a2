#!/usr/bin/env bash
# Installs what the 32-bit Windows build and its Wine tests need: the MinGW-w64
# cross compiler, Wine with its 32-bit half, and the Debian source lists that
# the Ceres cross build takes its sources from. Idempotent: quick when all is present.
set -euo pipefail

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

need_update=0

# Wine's 32-bit half comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup-windows: enabling the i386 architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

# The Ceres cross build needs Debian's source package.
sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$sources" ] && grep -q '^Types: deb$' "$sources"; then
  echo "setup-windows: enabling Debian source lists"
  "${sudo_cmd[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
  need_update=1
fi
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list.d/ /etc/apt/sources.list; then
  echo "setup-windows: no Debian source list found to enable" >&2
  exit 1
fi

packages=(cmake make dpkg-dev g++-mingw-w64-i686-posix binutils-mingw-w64-i686
          googletest libeigen3-dev openjdk-17-jdk-headless wine wine32:i386)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# The source lists may be enabled but not yet downloaded.
apt-cache showsrc --only-source ceres-solver 2>/dev/null | grep -q '^Version:' || need_update=1

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  "${sudo_cmd[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-windows: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
fi
