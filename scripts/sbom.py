#!/usr/bin/python3
"""sbom.py PACKAGES [--sysroot-debs DIR] [--output FILE]

Writes the CycloneDX 1.5 bill of materials of the Debian packages in
PACKAGES (the *.deb files of one build) beside them, as
impl-wsd-ilm_VERSION_ARCH.cdx.json. It lists

  - each package as a component: name, version, architecture, licence
    (LICENSE), the git commit it was built from, the .deb's SHA-256;
  - each package its Pre-Depends and Depends name, at the exact version
    the build had: from the build machine's dpkg database, or for a cross
    build from the sysroot's .deb files (DIR, scripts/sysroot.sh's
    build/apt-ARCH/archives), falling back to the build machine's database
    for what the sysroot does not hold (architecture-independent tools);
  - which package depends on which.

The document is the same for the same packages and commit: its serial
number is derived from them, and its time is SOURCE_DATE_EPOCH, else the
commit's.
"""

import argparse
import datetime
import glob
import hashlib
import json
import os
import re
import subprocess
import sys
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
LICENCE = "MIT"  # LICENSE
PROJECT = "impl_wsd_ilm"
SERIAL_NAMESPACE = uuid.UUID("2f1e7c4a-9b0d-4c55-8a3e-6d7f1b2c9e40")


def run(*command, cwd=None):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else None


def control(deb):
    """The control fields of a .deb."""
    text = run("dpkg-deb", "-f", deb)
    if text is None:
        sys.exit(f"sbom: cannot read {deb}")
    fields, key = {}, None
    for line in text.splitlines():
        if line[:1] in (" ", "\t") and key:
            fields[key] += "\n" + line.strip()
        elif ":" in line:
            key, value = line.split(":", 1)
            fields[key] = value.strip()
    return fields


def relations(text):
    """'a (>= 1) | b, c' -> [[('a', '>= 1'), ('b', '')], [('c', '')]]"""
    groups = []
    for group in filter(None, (part.strip() for part in (text or "").split(","))):
        alternatives = []
        for item in group.split("|"):
            match = re.fullmatch(r"\s*([a-z0-9][a-z0-9+.-]*)(?::[a-z0-9-]+)?\s*(?:\(([^)]*)\))?\s*", item)
            if not match:
                sys.exit(f"sbom: cannot parse the relation '{item}'")
            alternatives.append((match.group(1), (match.group(2) or "").strip()))
        groups.append(alternatives)
    return groups


def machine_versions(names, arch, any_arch):
    """name -> (version, architecture) from the build machine's dpkg database:
    the ARCH or all package, else (any_arch) the machine's own."""
    if not names:
        return {}
    # dpkg-query fails when a name is missing, and still lists the others.
    text = subprocess.run(["dpkg-query", "-W", "-f",
                           "${Package}\t${Architecture}\t${Version}\t${db:Status-Abbrev}\n", *sorted(names)],
                          capture_output=True, text=True).stdout
    found, rank = {}, {}
    for line in text.splitlines():
        name, architecture, version, status = line.split("\t")
        order = 0 if architecture == arch else 1 if architecture == "all" else 2 if any_arch else None
        if not status.startswith("ii") or order is None:
            continue
        if order < rank.get(name, 3):
            found[name], rank[name] = (version, architecture), order
    return found


def sysroot_versions(directory, arch):
    """name -> (version, architecture) of the sysroot's .deb files (its ARCH and all ones)."""
    found = {}
    for deb in sorted(glob.glob(os.path.join(directory, f"*_{arch}.deb")) +
                      glob.glob(os.path.join(directory, "*_all.deb"))):
        fields = control(deb)
        found[fields["Package"]] = (fields["Version"], fields["Architecture"])
        for provided in relations(fields.get("Provides")):
            found.setdefault(provided[0][0], (fields["Version"], fields["Architecture"]))
    return found


def git(*arguments):
    text = run("git", *arguments, cwd=ROOT)
    return text.strip() if text else None


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def purl(name, version, arch):
    return f"pkg:deb/debian/{name}@{version}?arch={arch}"


def main():
    parser = argparse.ArgumentParser(description="CycloneDX 1.5 bill of materials of the built packages")
    parser.add_argument("packages", help="directory of the build's .deb files")
    parser.add_argument("--sysroot-debs", metavar="DIR", help="the cross build's sysroot .deb files")
    parser.add_argument("--output", metavar="FILE", help="default: PACKAGES/impl-wsd-ilm_VERSION_ARCH.cdx.json")
    options = parser.parse_args()

    debs = sorted(glob.glob(os.path.join(options.packages, "*.deb")))
    if not debs:
        sys.exit(f"sbom: no .deb files in {options.packages}")
    packages = [(deb, control(deb)) for deb in debs]
    ours = {fields["Package"] for _, fields in packages}
    archs = {fields["Architecture"] for _, fields in packages} - {"all"}
    arch = archs.pop() if len(archs) == 1 else sys.exit(f"sbom: packages of several architectures: {archs}")
    version = packages[0][1]["Version"]
    commit = git("rev-parse", "HEAD")

    depends = {}  # our package -> its relation groups, in order
    for _, fields in packages:
        depends[fields["Package"]] = relations(fields.get("Pre-Depends")) + relations(fields.get("Depends"))
    external = {name for groups in depends.values() for group in groups for name, _ in group} - ours
    sysroot = sysroot_versions(options.sysroot_debs, arch) if options.sysroot_debs else {}
    machine = machine_versions(external - set(sysroot), arch, any_arch=bool(options.sysroot_debs))

    def resolve(group):
        """The first alternative the build had: (name, version, architecture, source)."""
        for name, _ in group:
            if name in ours:
                return name, None, None, "this build"
            if name in sysroot:
                return (name, *sysroot[name], "sysroot")
            if name in machine:
                found, architecture = machine[name]
                if architecture in (arch, "all"):
                    return name, found, architecture, "build machine"
                # A tool the sysroot does not hold: the version of this Debian release.
                return name, found, arch, f"build machine ({architecture} package; not in the sysroot)"
        names = " | ".join(name for name, _ in group)
        sys.exit(f"sbom: no version of {names} on the build machine"
                 + (" or in the sysroot" if options.sysroot_debs else ""))

    licence = [{"license": {"id": LICENCE}}]
    components, refs, dependencies = [], {}, []
    for deb, fields in packages:
        ref = purl(fields["Package"], fields["Version"], fields["Architecture"])
        refs[fields["Package"]] = ref
        properties = [{"name": "deb:file", "value": os.path.basename(deb)}]
        if commit:
            properties.insert(0, {"name": f"{PROJECT}:git-commit", "value": commit})
        components.append({
            "type": "library" if fields["Package"] == "impl-wsd-ilm" else "application",
            "bom-ref": ref, "name": fields["Package"], "version": fields["Version"],
            "description": fields.get("Description", "").split("\n")[0],
            "licenses": licence, "purl": ref,
            "hashes": [{"alg": "SHA-256", "content": sha256(deb)}],
            "properties": properties,
        })
    resolved = {}
    for package, groups in depends.items():
        on = []
        for group in groups:
            name, dep_version, dep_arch, source = resolve(group)
            if name in ours:
                on.append(refs[name])
                continue
            ref = purl(name, dep_version, dep_arch)
            on.append(ref)
            if ref not in resolved:
                resolved[ref] = {
                    "type": "library", "bom-ref": ref, "name": name, "version": dep_version, "purl": ref,
                    "properties": [{"name": f"{PROJECT}:built-against", "value": source},
                                   {"name": f"{PROJECT}:required",
                                    "value": " | ".join(f"{n} ({c})" if c else n for n, c in group)}],
                }
        dependencies.append({"ref": refs[package], "dependsOn": sorted(set(on))})
    components += [resolved[ref] for ref in sorted(resolved)]
    for ref in sorted(resolved):
        dependencies.append({"ref": ref})

    epoch = os.environ.get("SOURCE_DATE_EPOCH") or git("log", "-1", "--format=%ct") or "0"
    timestamp = datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    identity = "\n".join([version, arch, commit or ""] + [c["hashes"][0]["content"] for c in components[:len(packages)]])
    project = {"type": "application", "bom-ref": f"{PROJECT}@{version}", "name": PROJECT,
               "version": version, "licenses": licence}
    if commit:
        project["properties"] = [{"name": f"{PROJECT}:git-commit", "value": commit}]
    bom = {
        "bomFormat": "CycloneDX", "specVersion": "1.5",
        "serialNumber": f"urn:uuid:{uuid.uuid5(SERIAL_NAMESPACE, identity)}", "version": 1,
        "metadata": {
            "timestamp": timestamp,
            "tools": {"components": [{"type": "application", "name": "sbom.py", "group": PROJECT,
                                      "version": version}]},
            "component": project,
            "properties": [{"name": f"{PROJECT}:architecture", "value": arch}],
        },
        "components": components,
        "dependencies": dependencies,
    }
    output = options.output or os.path.join(options.packages, f"impl-wsd-ilm_{version}_{arch}.cdx.json")
    with open(output, "w") as file:
        json.dump(bom, file, indent=2, sort_keys=True)
        file.write("\n")
    print(f"sbom: {output}: {len(packages)} packages, {len(resolved)} dependencies")


if __name__ == "__main__":
    main()
