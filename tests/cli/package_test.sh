#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` builds it from the install rules; unpacked into an
# empty root (no dpkg database touched), its zentrova-cli runs, and it holds the man pages,
# the bash completion and the licence. Usage: package_test.sh BUILD_DIR VERSION
set -u
BUILD=${1:?} VERSION=${2:?}
WORK=$(mktemp -d /tmp/zentrova-package-test.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

(cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/log" 2>&1)
check "cpack succeeds: $(tail -3 "$WORK/log")" [ $? -eq 0 ]
deb=$(ls "$WORK"/pkg/*.deb 2>/dev/null | head -1)
check "a .deb is written" [ -n "$deb" ]
[ -n "$deb" ] || exit 1
check "named for the version" grep -q "_${VERSION}_" <<<"$(basename "$deb")"
dpkg-deb -f "$deb" Depends >"$WORK/depends"
check "its dependencies name libsoxr: $(cat "$WORK/depends")" grep -q libsoxr "$WORK/depends"
dpkg-deb -x "$deb" "$WORK/root"
check "zentrova-cli runs from the unpacked root" \
    [ "$("$WORK/root/usr/bin/zentrova-cli" --version)" = "zentrova-cli $VERSION" ]
check "its man page" [ -s "$WORK/root/usr/share/man/man1/zentrova-cli.1" ]
check "its bash completion" [ -s "$WORK/root/usr/share/bash-completion/completions/zentrova-cli" ]
check "the licence" [ -s "$WORK/root/usr/share/doc/zentrova/LICENSE" ]
[ $failures -eq 0 ] && echo "PASS: package"
exit $((failures > 0))
