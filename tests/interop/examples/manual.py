"""The manual cannot drift from the examples: every file it quotes must be
quoted exactly, every example source must be quoted somewhere, each
quoted example's build commands must appear in the text as its header
gives them, the listing it shows must be the one vekt writes, and every
link between its chapters must lead to a file and heading that exist."""

import glob
import os
import re
import sys

sys.path.insert(0, os.environ["INTEROP_LIB_DIR"])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from interop_lib import fail  # noqa: E402
from recipe import EXAMPLES, Run, commands  # noqa: E402

SOURCE = os.environ["VEKT_SOURCE_DIR"]
DOCS = os.path.join(SOURCE, "docs")
MARK = re.compile(r"<!-- (file|listing): (\S+) -->\n```[a-z]*\n(.*?)```\n", re.S)
# The bundled examples of the top-level README are not the manual's.
NOT_QUOTED = {"examples/hello.asm", "examples/count.asm"}
SOURCES = (".asm", ".inc", ".c", ".ld")


def slug(heading):
    """The anchor a repository browser gives a Markdown heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


chapters = {os.path.basename(p): open(p).read()
            for p in glob.glob(os.path.join(DOCS, "*.md"))}
if "README.md" not in chapters:
    fail("docs/README.md (the table of contents) is missing")
anchors = {name: {slug(h) for h in re.findall(r"^#+ (.*)$", text, re.M)}
           for name, text in chapters.items()}

quoted = set()
for name, text in sorted(chapters.items()):
    if "```" in text and text.count("```") % 2:
        fail(f"{name}: unbalanced code fences")
    for kind, path, body in MARK.findall(text):
        full = os.path.join(SOURCE, path)
        if not os.path.isfile(full):
            fail(f"{name} quotes {path}, which does not exist")
        if kind == "file":
            if body != open(full).read():
                fail(f"{name}: the quoted {path} differs from the file")
            quoted.add(path)
            for command in commands(full):
                if f"\n    {command}\n" not in text:
                    fail(f"{name}: does not show `{command}' of {path}")
        else:
            folder, example = os.path.split(os.path.relpath(path, "examples"))
            run = Run(folder)
            run.recipe(example)
            listing = [c.split()[c.split().index("-l") + 1]
                       for c in commands(full) if " -l " in c][0]
            if body != open(run.path(listing)).read():
                fail(f"{name}: the listing shown is not the one vekt writes "
                     f"for {path}")
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        file_part, _, anchor = target.partition("#")
        resolved = os.path.normpath(os.path.join(DOCS, file_part)) if file_part else \
            os.path.join(DOCS, name)
        if not os.path.exists(resolved):
            fail(f"{name}: link to {target}, which does not exist")
        if anchor and anchor not in anchors.get(os.path.basename(resolved), set()):
            fail(f"{name}: link to {target}, which has no such heading")

for path in glob.glob(os.path.join(EXAMPLES, "**", "*"), recursive=True):
    rel = os.path.relpath(path, SOURCE)
    if path.endswith(SOURCES) and rel not in NOT_QUOTED and rel not in quoted:
        fail(f"{rel} is an example no chapter quotes")
print(f"ok: {len(quoted)} example files, {len(chapters)} chapters")
