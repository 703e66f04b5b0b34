#!/usr/bin/python3
"""Writes a package's Debian changelog from CHANGELOG.md.

debian_changelog.py CHANGELOG.md PACKAGE VERSION MAINTAINER EPOCH OUT

One entry per section of CHANGELOG.md, newest first: "## X.Y.Z — DATE" is
the release X.Y.Z of that day; "## Unreleased" is VERSION, dated EPOCH (the
commit's time), for distribution UNRELEASED. When VERSION is not the newest
section's, a first entry says that nothing is recorded since. A "### Title"
becomes an item and its list items the sub-items below it.
"""
import re
import sys
import textwrap
from datetime import datetime, timezone

RELEASE = re.compile(r"^## (\d+\.\d+\.\d+)\s+\S+\s+(\d{4}-\d{2}-\d{2})\s*$")


def sections(markdown):
    """(title, lines) for each "## " section."""
    found = []
    for line in markdown.splitlines():
        if line.startswith("## "):
            found.append((line, []))
        elif found:
            found[-1][1].append(line)
    return found


def paragraphs(lines):
    """(kind, text): kind "group" for "### ", "item" for "- ", "text" otherwise."""
    blocks = []
    for line in lines:
        stripped = line.strip()
        if not stripped:
            if blocks and blocks[-1][0] == "text":
                blocks.append(("break", ""))
            continue
        if line.startswith("### "):
            blocks.append(("group", line[4:].strip()))
        elif line.startswith("- "):
            blocks.append(("item", line[2:].strip()))
        elif line.startswith(" ") and blocks and blocks[-1][0] == "item":
            blocks[-1] = ("item", blocks[-1][1] + " " + stripped)
        elif blocks and blocks[-1][0] == "text":
            blocks[-1] = ("text", blocks[-1][1] + " " + stripped)
        else:
            blocks.append(("text", stripped))
    return [b for b in blocks if b[0] != "break"]


def wrap(text, first, rest):
    return textwrap.wrap(text, width=78, initial_indent=first, subsequent_indent=rest,
                         break_on_hyphens=False, break_long_words=False)


def body(lines):
    out = []
    in_group = False
    for kind, text in paragraphs(lines):
        if kind == "group":
            out += wrap(text + ":", "  * ", "    ")
            in_group = True
        elif kind == "item" and in_group:
            out += wrap(text, "    - ", "      ")
        else:
            out += wrap(text, "  * ", "    ")
    return out or ["  * No changes recorded."]


def entry(package, version, distribution, lines, maintainer, when):
    stamp = when.strftime("%a, %d %b %Y %H:%M:%S +0000")
    return "\n".join([f"{package} ({version}) {distribution}; urgency=medium", ""] + body(lines) +
                     ["", f" -- {maintainer}  {stamp}", ""])


def main():
    changelog, package, version, maintainer, epoch, out = sys.argv[1:]
    commit_time = datetime.fromtimestamp(int(epoch), timezone.utc)
    with open(changelog, encoding="utf-8") as f:
        found = sections(f.read())
    entries = []
    for title, lines in found:
        release = RELEASE.match(title)
        if release:
            day = datetime.strptime(release.group(2), "%Y-%m-%d").replace(tzinfo=timezone.utc)
            entries.append((release.group(1), "unstable", lines, day))
        elif title.strip() == "## Unreleased":
            entries.append((version, "UNRELEASED", lines, commit_time))
        else:
            sys.exit(f"{changelog}: a section neither \"## Unreleased\" nor \"## X.Y.Z — YYYY-MM-DD\": {title}")
    if entries and version.startswith(entries[0][0] + "~"):
        # The newest release, under way: not yet tagged.
        entries[0] = (version, "UNRELEASED", entries[0][2], commit_time)
    elif not entries or entries[0][0] != version:
        since = entries[0][0] if entries else "the start"
        entries.insert(0, (version, "UNRELEASED", [f"Nothing recorded since {since}."], commit_time))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(entry(package, v, d, l, maintainer, t) for v, d, l, t in entries))


if __name__ == "__main__":
    main()
