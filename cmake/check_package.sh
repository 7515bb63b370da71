#!/usr/bin/env bash
# Checks what a user installs: the Debian package that `cpack -G DEB` makes
# in a build directory, and a plain `cmake --install` of that build.
#
#   check_package.sh BUILD_DIR SOURCE_DIR VERSION CMAKE CPACK HARDENED
#
# HARDENED is ON for a build with the hardening flags (a release build),
# whose program and package are then checked for them.
#
# The package is made into a temporary directory (cpack runs with the build
# directory's configuration, but leaves no .deb or staging tree in it),
# unpacked with dpkg -x, and its control fields, its exact file list, its
# program and the hardening it was built with, its manual page, copyright and
# changelog are checked, and lintian must find no error, no warning and no
# hardening tag in it. Everything happens under one temporary directory,
# removed at the end.
set -euo pipefail

if (($# != 6)); then
  echo "usage: $0 BUILD_DIR SOURCE_DIR VERSION CMAKE CPACK HARDENED" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3
cmake=$4
cpack=$5
hardened=0
[[ $6 == ON ]] && hardened=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

banner="bitmend - wave repair for Vandrel 2, written by Odo Vantreek"
usage="Usage: bitmend filename.wav"

# The program run without an argument, stdin not a terminal: the banner and
# the usage line, nothing on stderr, exit status 0.
check_program() {
  local binary=$1 what=$2 out err status
  if [[ ! -x $binary ]]; then
    fail "$what: $binary is missing or not executable"
    return
  fi
  status=0
  out=$("$binary" </dev/null 2>"$work/stderr") || status=$?
  err=$(<"$work/stderr")
  [[ $status == 0 ]] || fail "$what: exit status $status, expected 0"
  [[ $out == "$banner"$'\n'"$usage" ]] ||
    fail "$what: printed '$out', expected the banner and the usage line"
  [[ -z $err ]] || fail "$what: wrote to stderr: $err"
}

# The manual page, plain or gzipped: the same text as doc/bitmend.1, and
# groff with every warning enabled has nothing to say about it.
check_manpage() {
  local page=$1 what=$2 warnings
  case $page in
    *.gz) gzip -dc "$page" >"$work/page.1" || { fail "$what: $page is not gzip data"; return; } ;;
    *) cp "$page" "$work/page.1" ;;
  esac
  cmp -s "$work/page.1" "$source/doc/bitmend.1" ||
    fail "$what: $page differs from doc/bitmend.1"
  if ! warnings=$(groff -man -ww -z "$work/page.1" 2>&1) || [[ -n $warnings ]]; then
    fail "$what: groff -man -ww -z $page: ${warnings:-failed}"
  fi
}

# --- The Debian package -----------------------------------------------------

mkdir "$work/deb"
if ! (cd "$build" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb") \
  >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
fi
shopt -s nullglob
debs=("$work"/deb/bitmend_*.deb)
shopt -u nullglob
if ((${#debs[@]} != 1)); then
  cat "$work/cpack.log" >&2
  echo "FAIL: expected one bitmend_*.deb, found ${#debs[@]}" >&2
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "bitmend_${version}_${arch}.deb" ]] ||
  fail "package file is $(basename "$deb"), expected bitmend_${version}_${arch}.deb"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == bitmend ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), expected $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
maintainer="bitmend developers <bitmend@users.noreply.example.org>"
[[ $(field Maintainer) == "$maintainer" ]] || fail "Maintainer: $(field Maintainer)"
# No home page exists, so none may be claimed.
[[ -z $(field Homepage) ]] || fail "Homepage: $(field Homepage), but the project has none"
[[ $(field Section) == sound ]] || fail "Section: $(field Section)"
depends=$(field Depends)
depended=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
for library in libc6 libstdc++6 libflac12 libnettle8 libwavpack1; do
  grep -qxF "$library" <<<"$depended" || fail "Depends does not name $library: '$depends'"
done
# A short description on the first line and a long one after it.
description=$(field Description)
summary=${description%%$'\n'*}
[[ -n $summary && $summary != "$description" ]] ||
  fail "Description lacks a summary or a long description: '$description'"
[[ $description == *"16384"* ]] || fail "long description does not say what is repaired"
[[ $description == *"WavPack"* ]] || fail "long description does not name WavPack"

# Exactly these files, and nothing else (directories aside): no static
# library, test binary or build file may slip into the package.
expected_files=$'./usr/bin/bitmend\n./usr/share/doc/bitmend/README.md\n./usr/share/doc/bitmend/changelog.gz\n./usr/share/doc/bitmend/copyright\n./usr/share/man/man1/bitmend.1.gz'
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {print $NF}' <<<"$listing" | sort)
[[ $files == "$expected_files" ]] ||
  fail "package files:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected_files"
# Installed as root's files, the program executable by everyone.
if awk '{print $2}' <<<"$listing" | grep -qvx 'root/root'; then
  fail "package has files not owned by root/root"
fi
mode=$(awk '$NF == "./usr/bin/bitmend" {print $1}' <<<"$listing")
[[ $mode == -rwxr-xr-x ]] || fail "usr/bin/bitmend has mode $mode, expected -rwxr-xr-x"

dpkg -x "$deb" "$work/root"
check_program "$work/root/usr/bin/bitmend" "packaged bitmend"
doc=$work/root/usr/share/doc/bitmend
[[ -f $doc/README.md ]] || fail "packaged README.md missing"

# The copyright file in the machine-readable format, its licence paragraph
# holding LICENSE's text from the grant on (indented, " ." for empty lines).
if [[ -f $doc/copyright ]]; then
  [[ $(head -n 1 "$doc/copyright") == \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "copyright does not start with the machine-readable Format line"
  grep -qx 'Files: \*' "$doc/copyright" || fail "copyright has no 'Files: *' paragraph"
  grep -qx 'Copyright: 2026 The bitmend developers' "$doc/copyright" ||
    fail "copyright does not name the holder"
  granted=$(sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//')
  [[ $granted == "$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")" ]] ||
    fail "copyright's Expat licence text differs from LICENSE"
else
  fail "packaged usr/share/doc/bitmend/copyright missing"
fi

# The changelog: gzip -9n (no name, no time in the header, so the same text
# gives the same bytes), its first entry for this version.
# A native package's changelog is changelog.gz.
changelog=$doc/changelog.gz
if [[ -f $changelog ]]; then
  gzip -t "$changelog" || fail "changelog.gz is not gzip data"
  [[ $(od -An -tx1 -j3 -N5 "$changelog" | tr -d ' ') == 0000000000 ]] ||
    fail "changelog.gz carries a file name or a time stamp"
  [[ $(gzip -dc "$changelog" | head -n 1) == "bitmend ($version) "* ]] ||
    fail "changelog.gz does not start with an entry for $version"
else
  fail "packaged usr/share/doc/bitmend/changelog.gz missing"
fi
if [[ -f $work/root/usr/share/man/man1/bitmend.1.gz ]]; then
  check_manpage "$work/root/usr/share/man/man1/bitmend.1.gz" "packaged manual page"
else
  fail "packaged manual page usr/share/man/man1/bitmend.1.gz missing"
fi

# Debian's hardening, as the loader and lintian see it in the program:
# relocations resolved at load (BIND_NOW) and then made read-only (a
# GNU_RELRO segment), a position-independent executable, checked (*_chk)
# forms of buffer calls, stack canaries, and no compiler note in a .comment
# section.
check_hardening() {
  local binary=$1 what=$2
  readelf -d "$binary" >"$work/dynamic" 2>&1 || { fail "$what: readelf -d failed"; return; }
  grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' "$work/dynamic" ||
    fail "$what: not linked with -z now (no BIND_NOW)"
  grep -Eq '\(FLAGS_1\).*PIE' "$work/dynamic" || fail "$what: the FLAGS_1 entry has no PIE"
  readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "$what: no GNU_RELRO segment (-z relro)"
  [[ $(readelf -hW "$binary" | awk '$1 == "Type:" {print $2}') == DYN ]] ||
    fail "$what: not a position-independent executable (ELF type is not DYN)"
  readelf --dyn-syms -W "$binary" >"$work/symbols"
  grep -E ' UND __[a-z_]+_chk(@| |$)' "$work/symbols" | grep -qv '__stack_chk_fail' ||
    fail "$what: no fortified (*_chk) calls: built without -D_FORTIFY_SOURCE=2?"
  grep -q ' UND __stack_chk_fail' "$work/symbols" ||
    fail "$what: no stack protector (__stack_chk_fail)"
  if readelf -SW "$binary" | grep -qF '.comment'; then fail "$what: has a .comment section"; fi
}
if ((hardened)); then check_hardening "$work/root/usr/bin/bitmend" "packaged bitmend"; fi

# Debian's own checker: any error or warning fails the check, and so does a
# hardening tag of any level; its notes are shown.
if command -v lintian >/dev/null; then
  echo "lintian -I $(basename "$deb"):"
  status=0
  lintian --fail-on error,warning --display-info "$deb" >"$work/lintian" 2>&1 || status=$?
  cat "$work/lintian"
  ((status == 0)) || fail "lintian reports errors or warnings for $(basename "$deb")"
  if ((hardened)) && grep -E '^[EWIXP]: .*hardening-' "$work/lintian" >/dev/null; then
    fail "lintian reports hardening tags for $(basename "$deb")"
  fi
  if ((hardened)) && grep -E '^[EWIXP]: .*binary-has-unneeded-section' "$work/lintian" >/dev/null; then
    fail "lintian finds an unneeded section in $(basename "$deb")"
  fi
else
  fail "lintian is not installed (tools/install-deps installs it)"
fi

# --- cmake --install into a prefix -------------------------------------------

if ! "$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "cmake --install $build --prefix $work/prefix"
fi
check_program "$work/prefix/bin/bitmend" "installed bitmend"
if ((hardened)); then check_hardening "$work/prefix/bin/bitmend" "installed bitmend"; fi
[[ -f $work/prefix/share/doc/bitmend/README.md ]] || fail "installed README.md missing"
[[ -f $work/prefix/share/doc/bitmend/copyright ]] || fail "installed copyright missing"
shopt -s nullglob
pages=("$work"/prefix/share/man/man1/bitmend.1*)
shopt -u nullglob
if ((${#pages[@]} == 1)); then
  check_manpage "${pages[0]}" "installed manual page"
else
  fail "expected one share/man/man1/bitmend.1*, found ${#pages[@]}"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb") and cmake --install: all checks passed"
