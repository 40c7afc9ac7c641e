#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and `make run` need (only those that are
# missing), then checks that every program they call comes from a package of this list.
set -euo pipefail

packages=(
  cmake ninja-build make python3 python3-minimal iproute2 procps bash coreutils
  clang libclang-rt-14-dev                      # native tests: ASan, UBSan, TSan, libFuzzer
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libasio-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64   # bramblink.exe
  wine wine64 libwine xvfb xauth                # running it for real
  xserver-xephyr                                # a desk of two monitors inside Xvfb
  libturbojpeg0-dev libjpeg62-turbo-dev libstb-dev  # screen frames: encoder, and the one it is measured against
  nasm dpkg-dev                                 # libjpeg-turbo for Windows, built from Debian's source package
  dpkg util-linux                               # the release: package versions, one libjpeg-turbo build at a time
  nsis osslsigncode                             # the release: the setup program, Authenticode signing
  openssl python3-yaml mount                    # its tests: a throwaway certificate, the winget YAML, a small disk
)

# Every program the Makefile, the build, the tests and the run script call, and the package of
# the list above that brings it. A program found on the machine is not enough: a fresh machine
# only has what this list installs, so the package must hold the program itself.
programs=(
  "cmake cmake" "ctest cmake" "ninja ninja-build" "make make" "python3 python3-minimal"
  "clang clang" "clang++ clang"
  "x86_64-w64-mingw32-gcc-posix gcc-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix"
  "x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64"
  "x86_64-w64-mingw32-objdump binutils-mingw-w64-x86-64"
  "wine wine" "wineboot wine" "wineserver libwine"
  "Xvfb xvfb" "xvfb-run xvfb" "xauth xauth" "Xephyr xserver-xephyr"
  "ip iproute2" "ss iproute2"
  "bash bash" "head coreutils"                   # the README's phone session (make readme-picture)
  "nasm nasm" "dpkg-source dpkg-dev" "dpkg-parsechangelog dpkg-dev"
  "dpkg-query dpkg" "flock util-linux"           # make dist
  "makensis nsis" "osslsigncode osslsigncode"
  "openssl openssl" "mount mount" "umount mount"  # make test-dist
)

# One query for the whole list keeps the check well under a second. dpkg-query fails when a
# package is unknown to it, which on a fresh machine is the normal case.
present=" $(dpkg-query -W -f='${Status} ${Package}\n' "${packages[@]}" 2>/dev/null |
            sed -n 's/^install ok installed //p' | tr '\n' ' ' || true) "
missing=()
for p in "${packages[@]}"; do
  [[ $present == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows build compiles libjpeg-turbo from Debian's source package (apt-get source), which
# needs a deb-src entry. When the machine has none, one file of ours mirrors its own binary entries
# (same archives, suites and components) as source entries.
ensureDebSrc() {
  local lists=() f ours=/etc/apt/sources.list.d/bramblink-deb-src.sources
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && lists+=("$f")
  done
  if [ ${#lists[@]} -gt 0 ] && grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "${lists[@]}"; then
    return 0
  fi
  local stanzas
  stanzas=$(python3 - "${lists[@]}" <<'PY'
import re, sys
out = []
for path in sys.argv[1:]:
    text = open(path, encoding="utf-8", errors="replace").read()
    if path.endswith(".sources"):
        for stanza in re.split(r"\n\s*\n", text):
            fields = {}
            for line in stanza.splitlines():
                m = re.match(r"^([A-Za-z-]+):\s*(.*)$", line)
                if m:
                    fields[m.group(1).lower()] = m.group(2).strip()
            if "deb" in fields.get("types", "").split() and fields.get("enabled", "yes") != "no" and "uris" in fields:
                lines = ["Types: deb-src", "URIs: " + fields["uris"], "Suites: " + fields.get("suites", ""),
                         "Components: " + fields.get("components", "main")]
                if "signed-by" in fields:
                    lines.append("Signed-By: " + fields["signed-by"])
                out.append("\n".join(lines))
    else:
        for line in text.splitlines():
            m = re.match(r"^\s*deb\s+(\[[^]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)$", line)
            if m:
                out.append("Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s" % (m.group(2), m.group(3), m.group(4)))
# Only Debian's and Ubuntu's own archives: a third-party repository may publish no sources.
print("\n\n".join(s for s in out if re.search(r"debian\.org|ubuntu\.com", s)))
PY
)
  [ -n "$stanzas" ] || { echo "setup: no Debian or Ubuntu archive entry to mirror as deb-src" >&2; return 1; }
  echo "Adding source entries for the machine's own suites: $ours"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  printf '# Added by Bramblink set-up: source packages for the libjpeg-turbo Windows build.\n%s\n' "$stanzas" |
    $sudo tee "$ours" >/dev/null
  $sudo apt-get update -qq
}
ensureDebSrc

# The self-check: catches a program that only a recommended package, some other package or a
# hand install provides on this machine, before a fresh machine finds out.
# A program counts as the package's when a bin folder holds it as a file of that package, directly
# or through the links Debian's alternatives make (wine -> /etc/alternatives/wine -> wine-stable).
holds() {
  local prog=$1 files=$2 dir path
  for dir in /usr/bin /bin /usr/sbin /sbin; do
    path=$dir/$prog
    [ -e "$path" ] || continue
    grep -qFx -e "$path" -e "$(readlink -f "$path")" <<<"$files" && return 0
  done
  return 1
}

failed=0
declare -A filesOf
for entry in "${programs[@]}"; do
  read -r prog pkg <<<"$entry"
  if [[ " ${packages[*]} " != *" $pkg "* ]]; then
    echo "setup: $prog comes from package $pkg, which is not in the install list; add $pkg" >&2
    failed=1
    continue
  fi
  [ -v "filesOf[$pkg]" ] || filesOf[$pkg]=$(dpkg -L "$pkg" 2>/dev/null || true)
  if ! holds "$prog" "${filesOf[$pkg]}"; then
    echo "setup: $prog is not installed from package $pkg; add the package that holds $prog" >&2
    failed=1
  fi
done
exit $failed
