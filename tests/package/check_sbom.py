#!/usr/bin/python3
"""check_sbom.py SCHEMA_DIR BOM DEB... [--sysroot-debs DIR]

BOM must be valid against CycloneDX's published 1.5 JSON schema (the .json
files in SCHEMA_DIR, as the @cyclonedx/cyclonedx-library npm package ships
them), and must say what the packages say: each DEB a component with its
version, licence, commit and hash, and every one of its Depends and
Pre-Depends at the version the build machine's dpkg (or the sysroot's .deb
files) has.
"""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import warnings

import jsonschema

parser = argparse.ArgumentParser()
parser.add_argument("schema_dir")
parser.add_argument("bom")
parser.add_argument("debs", nargs="+")
parser.add_argument("--sysroot-debs")
parser.add_argument("--commit")
options = parser.parse_args()

failures = []


def fail(text):
    failures.append(text)


def load(path):
    with open(path) as file:
        return json.load(file)


schema = load(os.path.join(options.schema_dir, "bom-1.5.SNAPSHOT.schema.json"))
# The bom schema names its neighbours relative to its own $id.
store = {}
for name in ("spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json"):
    store["http://cyclonedx.org/schema/" + name] = load(os.path.join(options.schema_dir, name))
bom = load(options.bom)
with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    resolver = jsonschema.RefResolver.from_schema(schema, store=store)
    validator = jsonschema.Draft7Validator(schema, resolver=resolver, format_checker=jsonschema.FormatChecker())
    for error in sorted(validator.iter_errors(bom), key=lambda e: list(e.absolute_path)):
        fail(f"schema: at /{'/'.join(map(str, error.absolute_path))}: {error.message[:300]}")


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True, check=True).stdout.strip()


def installed_version(name, arch):
    if options.sysroot_debs:
        for suffix in (arch, "all"):
            for entry in sorted(os.listdir(options.sysroot_debs)):
                if entry.startswith(name + "_") and entry.endswith(f"_{suffix}.deb"):
                    return field(os.path.join(options.sysroot_debs, entry), "Version")
    # Not in the sysroot: the build machine's, of ARCH if it has one.
    queries = (f"{name}:{arch}", f"{name}:all") + ((name,) if options.sysroot_debs else ())
    for query in queries:
        result = subprocess.run(["dpkg-query", "-W", "-f", "${Version}\n", query], capture_output=True, text=True)
        if result.returncode == 0 and result.stdout.strip():
            return result.stdout.split("\n")[0]
    return None


components = {c.get("name"): c for c in bom.get("components", [])}
by_ref = {c.get("bom-ref"): c for c in bom.get("components", [])}
depends_on = {d["ref"]: set(d.get("dependsOn", [])) for d in bom.get("dependencies", [])}
ours = {field(deb, "Package") for deb in options.debs}
for deb in options.debs:
    package, version, arch = (field(deb, f) for f in ("Package", "Version", "Architecture"))
    component = components.get(package)
    if component is None:
        fail(f"{package}: not a component")
        continue
    if component.get("version") != version:
        fail(f"{package}: version {component.get('version')}, the package's is {version}")
    if [l.get("license", {}).get("id") for l in component.get("licenses", [])] != ["MIT"]:
        fail(f"{package}: licences {component.get('licenses')}, not MIT (LICENSE)")
    properties = {p["name"]: p["value"] for p in component.get("properties", [])}
    if options.commit and properties.get("impl_wsd_ilm:git-commit") != options.commit:
        fail(f"{package}: commit {properties.get('impl_wsd_ilm:git-commit')}, not {options.commit}")
    with open(deb, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    if [h.get("content") for h in component.get("hashes", [])] != [digest]:
        fail(f"{package}: hashes {component.get('hashes')}, the .deb's SHA-256 is {digest}")
    listed = {by_ref[ref]["name"]: by_ref[ref].get("version") for ref in depends_on.get(component["bom-ref"], ())
              if ref in by_ref}
    relations = ", ".join(filter(None, (field(deb, "Pre-Depends"), field(deb, "Depends"))))
    for group in filter(None, (g.strip() for g in relations.split(","))):
        names = [re.match(r"[^ :(]+", alternative.strip()).group(0) for alternative in group.split("|")]
        name = next((n for n in names if n in listed), None)
        if name is None:
            fail(f"{package}: depends on {group}, which the bill does not list for it")
        elif name not in ours and listed[name] != installed_version(name, arch):
            fail(f"{package}: {name} at {listed[name]}, the build had {installed_version(name, arch)}")

for text in failures:
    print("FAIL:", text, file=sys.stderr)
external = len(components) - len(ours)
print(f"{os.path.basename(options.bom)}: CycloneDX {bom.get('specVersion')}, {len(components)} components "
      f"({len(ours)} packages, {external} dependencies), {len(failures)} failures")
sys.exit(1 if failures else 0)
