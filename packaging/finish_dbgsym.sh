#!/usr/bin/env bash
# finish_dbgsym.sh DDEB...: makes CPack's -dbgsym packages whole, in place.
# CPack 3.25 lists their files in md5sums under the absolute path of its
# staging directory (so dpkg --verify fails and the bytes depend on where
# the build ran), and gives them no /usr/share/doc: the md5sums get the
# paths in the package, and /usr/share/doc/PACKAGE-dbgsym points to the
# package's own, as debhelper's dbgsym packages do. Built again with
# dpkg-deb, file times SOURCE_DATE_EPOCH.
set -euo pipefail
for ddeb in "$@"; do
  [[ -e $ddeb ]] || continue
  work=$(mktemp -d)
  dpkg-deb -R "$ddeb" "$work/package"
  sed -i -E 's|^([0-9a-f]{32})  /.*/usr/lib/debug/|\1  usr/lib/debug/|' "$work/package/DEBIAN/md5sums"
  package=$(dpkg-deb -f "$ddeb" Package)
  mkdir -p "$work/package/usr/share/doc"
  ln -s "${package%-dbgsym}" "$work/package/usr/share/doc/$package"
  find "$work/package" -exec touch -h -d "@${SOURCE_DATE_EPOCH:?}" {} +
  dpkg-deb --root-owner-group -Zgzip --build "$work/package" "$ddeb" >/dev/null
  rm -rf "$work"
done
