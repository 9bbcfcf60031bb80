"""Prints one fenced code block of the README, so that tests run it as written.

    readme_blocks.py README SECTION LANGUAGE [N]

SECTION is the text of a "## " heading; the block is the N-th (from 0) block
of LANGUAGE in that section. Exits with 1 when there is no such block.
"""
import re
import sys


def blocks(text: str):
    """(section, language, code) of every fenced block, in order."""
    section, language, lines, out = "", None, [], []
    for line in text.splitlines(keepends=True):
        if language is None:
            if line.startswith("## "):
                section = line[3:].strip()
            elif line.startswith("```"):
                language, lines = line[3:].strip(), []
        elif line.rstrip() == "```":
            out.append((section, language, "".join(lines)))
            language = None
        else:
            lines.append(line)
    return out


def block(text: str, section: str, language: str, n: int = 0) -> str:
    found = [code for s, lang, code in blocks(text) if s == section and lang == language]
    if n < len(found):
        return found[n]
    raise LookupError(f"no block {n} of {language!r} in section {section!r}")


if __name__ == "__main__":
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            sys.stdout.write(block(f.read(), sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 0))
    except (LookupError, OSError, IndexError) as e:
        sys.stderr.write(f"readme_blocks: {e}\n")
        sys.exit(1)
