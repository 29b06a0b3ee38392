"""Lints the manual pages with groff's warnings on, and checks that vekt(1)
documents everything `vekt -hf' and `-y' offer: each option, each warning
class, each output format and each debug format keyword.

    man_pages.py VEKT MAN_DIR
"""

import os
import re
import shutil
import subprocess
import sys

PAGES = ["vekt.1", "stubgen.1", "faultlist.1", "glossgen.1"]


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def lint(path):
    p = subprocess.run(["groff", "-man", "-ww", "-z", path], capture_output=True, text=True)
    if p.returncode != 0 or p.stderr:
        fail(f"{path}: groff reports:\n{p.stderr}")


def page_words(path):
    """The page's text with roff's escapes for minus, fonts and special
    characters taken out, so that `\\-MD' reads as `-MD'."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("\\-", "-")
    text = re.sub(r"\\f[BIRP]", "", text)
    text = re.sub(r"\\\(..", " ", text)
    return text


def run(vekt, option):
    return subprocess.run([vekt, option], capture_output=True, text=True, check=True).stdout


def help_items(vekt):
    # Options from the whole of -h (its last lines name -hf and -y); an
    # option is a '-' not inside a word ("16-bit"), or the lone "[--]".
    out = run(vekt, "-h")
    options = set(re.findall(r"(?<![\w-])(--?[A-Za-z@][A-Za-z]*|-@|--(?=\]))", out))
    classes_text = out.partition("where foo can be:")[2].split("\n\n")[0]
    classes = re.findall(r"^ {4}(\S+) ", classes_text, re.M)
    formats_text = run(vekt, "-hf").partition("valid output formats")[2]
    formats = re.findall(r"^  [ *] (\w+) ", formats_text, re.M)
    debug_formats = set()
    for f in formats:
        listing = subprocess.run([vekt, "-f", f, "-y"], capture_output=True, text=True,
                                 check=True).stdout
        debug_formats.update(re.findall(r"^  [ *] (\w+) ", listing, re.M))
    return options, classes, formats, debug_formats


def main():
    vekt, man_dir = sys.argv[1], sys.argv[2]
    if shutil.which("groff") is None:
        print("SKIP: groff not found")
        sys.exit(77)
    for page in PAGES:
        lint(os.path.join(man_dir, page))

    options, classes, formats, debug_formats = help_items(vekt)
    # A parse that finds nothing would pass anything.
    if len(options) < 25 or len(classes) < 6 or len(formats) < 10:
        fail(f"vekt -hf parsed to too little: {sorted(options)} {classes} {formats}")
    text = page_words(os.path.join(man_dir, "vekt.1"))
    missing = [o for o in sorted(options)
               if not re.search(r"(?<![\w-])" + re.escape(o) + r"(?![A-Za-z])", text)]
    missing += [c for c in classes if not re.search(r"(?<![\w-])" + re.escape(c) + r"(?![\w-])", text)]
    missing += [f for f in formats if not re.search(r"\.B " + re.escape(f) + r"\n", text)]
    missing += [d for d in sorted(debug_formats)
                if not re.search(r"\.BR? " + re.escape(d) + r"\b", text)]
    if missing:
        fail("vekt.1 does not document: " + ", ".join(missing))
    print("all passed")


main()
