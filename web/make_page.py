"""Makes the one-file page: the template with its style, the two engine
modules (emscripten's script for each, and its WebAssembly beside it in
base64, which the page hands to the script so that it fetches nothing) and
the page's own script put in place, so that the page needs nothing beside
it.

usage: make_page.py --template T --style S --script J --plain P --simd M --out OUT
"""
import argparse
import base64
import json
import os
import re


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def without_comment_lines(script):
    """The page's own script as the browser needs it: its lines without
    their indentation, and without the lines that are only a // comment or
    empty. It has no string or template that spans lines, so nothing else
    changes; the page stays under its size (docs/performance.md)."""
    lines = (line.strip() for line in script.splitlines())
    return "\n".join(line for line in lines if line and not line.startswith("//"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("template", "style", "script", "plain", "simd", "out"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    scripts = {"plain": read(args.plain), "simd": read(args.simd), "page": read(args.script)}
    for name, script in scripts.items():
        # Inside a script element the text may not close it.
        if re.search(r"</script", script, re.IGNORECASE):
            raise SystemExit(f"make_page: the {name} script holds '</script'")
    binaries = {}
    for name in ("plain", "simd"):
        with open(os.path.splitext(getattr(args, name))[0] + ".wasm", "rb") as f:
            binaries[name] = base64.b64encode(f.read()).decode("ascii")
    parts = {
        "STYLE": read(args.style).strip(),
        "MODULES": scripts["plain"].strip() + "\n" + scripts["simd"].strip() + "\n"
                   + "const CINDREL_WASM = " + json.dumps(binaries) + ";",
        "SCRIPT": without_comment_lines(scripts["page"]),
    }
    page = re.sub(r"@(STYLE|MODULES|SCRIPT)@", lambda m: parts[m.group(1)],
                  read(args.template))
    temporary = args.out + ".part"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(temporary, args.out)


if __name__ == "__main__":
    main()
