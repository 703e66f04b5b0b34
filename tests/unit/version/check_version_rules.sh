#!/usr/bin/env bash
# check_version_rules.sh SOURCE_DIR CMAKE: cmake/Version.cmake in a small
# project of its own, for each way CHANGELOG.md and git can stand: the
# version it configures, and the newest entry of the Debian changelog made
# from that CHANGELOG.md (packaging/debian_changelog.py).
set -euo pipefail
source_dir=$1 cmake=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ilm-version-rules.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0

project=$scratch/project
mkdir -p "$project/cmake"
cp "$source_dir/cmake/Version.cmake" "$source_dir/cmake/ilm_version.h.in" "$project/cmake/"
cat >"$project/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(impl_wsd_ilm LANGUAGES NONE)
include(cmake/Version.cmake)
END
release='## 1.0.0 — 2026-12-24

- The first release.'
unreleased='## Unreleased

- A change.'

# changelog TEXT; git (none | commit | tag TAG); wanted version (COMMIT: the short hash)
check () {
  local name=$1 text=$2 git_state=$3 tag=$4 want=$5
  rm -rf "$project/.git" "$project/build"
  printf '# Changelog\n\n%s\n\n%s\n' "$text" "$release" >"$project/CHANGELOG.md"
  [[ $text == none ]] && printf '# Changelog\n\n%s\n' "$release" >"$project/CHANGELOG.md"
  if [[ $git_state != none ]]; then
    git -C "$project" init -q
    git -C "$project" add -A
    git -C "$project" -c user.name=t -c user.email=t@example.com commit -qm fixture
    [[ -n $tag ]] && git -C "$project" tag "$tag"
    want=${want/COMMIT/$(git -C "$project" rev-parse HEAD | cut -c1-12)}
  fi
  local got
  got=$("$cmake" -S "$project" -B "$project/build" 2>&1 | sed -n 's/^-- impl_wsd_ilm version //p')
  local entry
  entry=$(python3 "$source_dir/packaging/debian_changelog.py" "$project/CHANGELOG.md" pkg "$got" \
          "t <t@example.com>" 1767225600 /dev/stdout | head -1)
  if [[ $got == "$want" && $entry == "pkg ($want) "* ]]; then
    echo "ok    $name: $got; $entry"
  else
    echo "FAIL  $name: version '$got', Debian changelog '$entry'; wanted $want"; failed=1
  fi
}
check "unreleased changes, in git"  "$unreleased" commit "" "1.1.0~dev+gCOMMIT"
check "unreleased changes, no git"  "$unreleased" none   "" "1.1.0~dev"
check "release, tagged"             none          commit v1.0.0 "1.0.0"
check "release, not tagged"         none          commit ""     "1.0.0~dev+gCOMMIT"
check "release, other tag"          none          commit v0.9.0 "1.0.0~dev+gCOMMIT"
check "release, no git"             none          none   ""     "1.0.0"
exit $failed
