#!/usr/bin/env bash
# Builds the Debian package from a configured build tree, unpacks it into a scratch root and checks what it holds.
#   deb_contents.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"
dpkg-deb --info "$deb" | grep -E '^ (Package|Version|Architecture|Depends):'
dpkg -x "$deb" "$work/root"

fail=0
expect() {
    if [ -e "$work/root/$1" ]; then echo "ok   $1"; else echo "MISSING $1"; fail=1; fi
}
expect usr/bin/pelkan-tester-cli
expect usr/bin/pelkan-interface-sim
expect usr/lib/udev/rules.d/70-pelkan-tester.rules
expect usr/share/man/man1/pelkan-tester-cli.1.gz
expect usr/share/man/man1/pelkan-interface-sim.1.gz
expect usr/share/applications/pelkan-tester.desktop
expect usr/share/metainfo/example.c_seed_74aa0cb7.pelkan_tester.metainfo.xml
expect usr/share/doc/pelkan-tester/README.md
expect usr/share/doc/pelkan-tester/copyright
expect usr/share/doc/pelkan-tester/changelog.gz
if [ -n "${EXPECT_GUI:-}" ]; then
    expect usr/bin/pelkan-tester
    expect usr/share/man/man1/pelkan-tester.1.gz
    expect usr/share/icons/hicolor/scalable/apps/pelkan-tester.svg
fi

# Programs without debug information or symbol tables; the build tree keeps them.
for program in "$work"/root/usr/bin/*; do
    if readelf -S "$program" | grep -qE ' \.(debug_info|symtab) '; then
        echo "not stripped: ${program#"$work/root/"}"; fail=1
    fi
done
# Compressed documents carry no file name or time stamp, so the same sources give the same package.
for gz in "$work"/root/usr/share/man/man1/*.gz "$work"/root/usr/share/doc/pelkan-tester/*.gz; do
    if [ "$(od -An -tu1 -j3 -N5 "$gz" | tr -s ' ')" != " 0 0 0 0 0" ]; then
        echo "name or time stamp in ${gz#"$work/root/"}"; fail=1
    fi
done
# The changelog, the AppStream release and the package agree on the version.
version=$(dpkg-deb -f "$deb" Version)
changelog=$(zcat "$work/root/usr/share/doc/pelkan-tester/changelog.gz" | head -1)
[ "$changelog" = "pelkan-tester ($version) unstable; urgency=medium" ] || { echo "changelog: $changelog"; fail=1; }
grep -qF "<release version=\"$version\"" "$work"/root/usr/share/metainfo/*.metainfo.xml \
    || { echo "no AppStream release $version"; fail=1; }
# Debian's limits for the control file: a real maintainer address, description lines of at most 80 columns.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
if [[ "$maintainer" == *localhost* || "$maintainer" != *@* ]]; then echo "maintainer: $maintainer"; fail=1; fi
if dpkg-deb -f "$deb" Description | awk 'length > 80 { found = 1 } END { exit !found }'; then
    echo "a description line is longer than 80 columns"; fail=1
fi

rule="$work/root/usr/lib/udev/rules.d/70-pelkan-tester.rules"
if [ -f "$rule" ]; then
    line=$(grep -v '^#' "$rule" | grep -v '^$')
    for needle in 'SUBSYSTEM=="hidraw"' 'ATTRS{idVendor}=="1808"' 'ATTRS{idProduct}=="5555"' 'TAG+="uaccess"' \
                  'ENV{ID_MM_DEVICE_IGNORE}="1"'; do
        if grep -qF "$needle" <<<"$line"; then echo "ok   rule has $needle"; else echo "MISSING in rule: $needle"; fail=1; fi
    done
    if grep -q 'MODE=' <<<"$line"; then echo "rule must not set MODE"; fail=1; fi
fi
# The rule must sort before the seat rules that apply uaccess.
[[ "70-pelkan-tester.rules" < "73-seat-late.rules" ]] || { echo "rule sorts after 73-seat-late.rules"; fail=1; }

"$work/root/usr/bin/pelkan-tester-cli" --help >/dev/null || { echo "installed host does not run"; fail=1; }
exit $fail
