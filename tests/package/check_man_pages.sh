#!/usr/bin/env bash
# check_man_pages.sh BUILD [EMULATOR...]
# Installs every component of BUILD into an empty DESTDIR (prefix /usr).
# Each program it installs (bin/, libexec/impl_wsd_ilm/) must have one man
# page, gzip'd with no name or time in its header, that names the program
# bare (not by the path it was run from) and lists every option its --help
# lists. EMULATOR runs the target's programs in a cross build.
set -euo pipefail
build=$1
shift
emulator=("$@")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ilm-man-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail () { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null

mapfile -t programs < <(find "$root/usr/bin" "$root/usr/libexec/impl_wsd_ilm" -type f -perm -u+x 2>/dev/null | sort)
((${#programs[@]} > 0)) || { echo "FAIL: no programs installed" >&2; exit 1; }
for program in "${programs[@]}"; do
  name=$(basename "$program")
  pages=("$root"/usr/share/man/man[18]/"$name".[18].gz)
  if [[ ! -f ${pages[0]} ]]; then
    fail "$name: no man page in share/man/man1 or man8"
    continue
  fi
  ((${#pages[@]} == 1)) || fail "$name: ${#pages[@]} man pages"
  page=${pages[0]}
  # gzip header: flags (byte 3) without FNAME, MTIME (bytes 4-7) zero.
  header=$(od -An -tx1 -N8 "$page" | tr -d ' \n')
  [[ $header == 1f8b08[0-9a-f][0-7]00000000 && $(( 0x${header:6:2} & 0x08 )) == 0 ]] ||
    fail "$name: $(basename "$page") has a name or a time in its gzip header ($header): not gzip -n"
  text=$(zcat "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\[,/]//g')
  grep -qx "$name - .*" <<<"$text" || fail "$name: the page's NAME section does not name $name"
  if grep -Eq "/$name([^A-Za-z0-9_.-]|$)" <<<"$text"; then
    fail "$name: the page names the program by a path: $(grep -Eo "[^ ]*/$name" <<<"$text" | head -1)"
  fi
  run=("$program")
  if [[ $(head -c4 "$program") == $'\x7fELF' ]]; then
    run=("${emulator[@]}" "$program")
  fi
  help=$("${run[@]}" --help 2>&1) || fail "$name --help failed"
  for option in $(grep -Eo -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u); do
    grep -qF -- "$option" <<<"$text" || fail "$name: the page lacks $option, which --help lists"
  done
  echo "$name: ${page#"$root"/}"
done
((failures == 0)) || exit 1
