#!/usr/bin/env python3
"""Writes a text file as one C++ raw string literal, to include where the
text is wanted as a constant: text_literal.py INPUT OUTPUT."""

import sys

DELIMITER = "text"


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    closing = ")" + DELIMITER + '"'
    if closing in text:
        sys.exit(f"{source}: holds {closing}, which would end the literal early")
    with open(target, "w", encoding="utf-8") as f:
        f.write(f'// Generated from {source.rsplit("/", 1)[-1]}. Do not edit.\n')
        f.write(f'R"{DELIMITER}({text}){DELIMITER}"\n')


if __name__ == "__main__":
    main()
