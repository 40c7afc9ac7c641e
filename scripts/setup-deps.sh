#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build make python3 iproute2 procps
  clang libclang-rt-14-dev                      # native tests: ASan, UBSan, TSan, libFuzzer
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libasio-dev
  g++-mingw-w64-x86-64-posix                    # bramblink.exe
  wine64 xvfb xauth                             # running it for real
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
