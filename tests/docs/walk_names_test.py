#!/usr/bin/env python3
"""The walks in docs/ARCHITECTURE.md name the functions and files that do each step: every qualified name
(`ns::name`) there must be declared or defined under src/, and every source file named must exist, so the
walks cannot drift from the code unseen."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
text = (root / "docs" / "ARCHITECTURE.md").read_text()
walks = re.findall(r"^## The walk of .*?(?=^## |\Z)", text, flags=re.S | re.M)
if not walks:
    sys.exit("no walk in docs/ARCHITECTURE.md")
sources = [p for p in (root / "src").rglob("*") if p.suffix in (".h", ".cpp")]
code = "\n".join(p.read_text(errors="replace") for p in sources)
names = {p.name for p in sources}
missing = []
for walk in walks:
    for token in re.findall(r"`([^`]+)`", walk):
        for name in re.findall(r"[A-Za-z_][\w:]*::(\w+)", token):
            if not re.search(r"\b" + name + r"\b\s*[(=<{]", code):
                missing.append(f"{token}: no {name} in src/")
        for path in re.findall(r"[\w/]+\.(?:cpp|h)\b", token):
            if pathlib.PurePath(path).name not in names:
                missing.append(f"{token}: no file {path} in src/")
for line in missing:
    print(line)
print(f"{len(walks)} walks checked, {len(missing)} names missing")
sys.exit(1 if missing else 0)
