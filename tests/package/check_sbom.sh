#!/usr/bin/env bash
# check_sbom.sh SOURCE BUILD CPACK NPM_PREFIX [SYSROOT_DEBS]
# Makes BUILD's packages, writes their bill of materials with
# scripts/sbom.py as scripts/package.sh does, and checks it against
# CycloneDX's published 1.5 JSON schema, which npm installs from the
# @cyclonedx/cyclonedx-library package into NPM_PREFIX.
set -euo pipefail
source_dir=$1 build=$2 cpack=$3 npm_prefix=$4 sysroot_debs=${5:-}
schema_package=@cyclonedx/cyclonedx-library@10.3.0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ilm-sbom-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail () { echo "FAIL: $*" >&2; exit 1; }

schema_dir=$npm_prefix/node_modules/@cyclonedx/cyclonedx-library/res/schema
installed=$npm_prefix/node_modules/@cyclonedx/cyclonedx-library/package.json
if ! grep -qs '"version": "'"${schema_package##*@}"'"' "$installed"; then
  mkdir -p "$npm_prefix"
  npm install --prefix "$npm_prefix" --no-audit --no-fund --ignore-scripts --no-save "$schema_package" \
    >"$scratch/npm.log" 2>&1 || { cat "$scratch/npm.log" >&2; fail "npm could not install $schema_package"; }
fi
[[ -f $schema_dir/bom-1.5.SNAPSHOT.schema.json ]] || fail "$schema_package has no bom-1.5 schema in $schema_dir"

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/packages/*.deb)
[[ -f ${debs[0]} ]] || fail "cpack made no package"

sbom_options=() check_options=()
if [[ -n $sysroot_debs ]]; then
  sbom_options=(--sysroot-debs "$sysroot_debs")
  check_options=(--sysroot-debs "$sysroot_debs")
fi
if commit=$(git -C "$source_dir" rev-parse HEAD 2>/dev/null); then
  check_options+=(--commit "$commit")
fi
"$source_dir/scripts/sbom.py" "$scratch/packages" "${sbom_options[@]}"
boms=("$scratch"/packages/*.cdx.json)
((${#boms[@]} == 1)) && [[ -f ${boms[0]} ]] || fail "sbom.py wrote ${#boms[@]} documents, not one"
echo "validated with: $0 (jsonschema Draft 7, $schema_package res/schema/bom-1.5.SNAPSHOT.schema.json)"
"$(dirname "$0")/check_sbom.py" "$schema_dir" "${boms[0]}" "${debs[@]}" "${check_options[@]}"
