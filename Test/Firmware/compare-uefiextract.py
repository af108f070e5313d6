#!/usr/bin/env python3
"""Compares FvInsert --list with UEFIExtract's report of the same image.

    compare-uefiextract.py <image.report.txt> <listing.txt>

Both readers must find the same volumes in the same order, each of the same
size, holding the same files (by GUID, in order; pad files left out, which
UEFIExtract does not name). UEFIExtract is Debian's uefitool-cli, a parser
this project did not write. Prints what differs; exit status 1 then.
"""
import re
import sys

GUID = r'[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}'
PAD = 'FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF'


def attach(volumes, stack, depth, guid):
    """The file goes to the innermost volume above it."""
    while stack and stack[-1][0] >= depth:
        stack.pop()
    if stack:
        volumes[stack[-1][1]][1].append(guid)


def from_report(path):
    volumes, stack = [], []
    with open(path, encoding='utf-8', errors='replace') as report:
        for line in report:
            fields = [field.strip() for field in line.split('|')]
            if len(fields) < 6:
                continue
            kind, size, name = fields[0], fields[3], fields[5]
            depth = len(name) - len(name.lstrip('-'))
            if kind == 'Volume':
                stack = [entry for entry in stack if entry[0] < depth]
                stack.append((depth, len(volumes)))
                volumes.append((int(size, 16), []))
            elif kind == 'File':
                found = re.search(GUID, name)
                if found:
                    attach(volumes, stack, depth, found.group(0))
    return volumes


def from_listing(path):
    volumes, stack = [], []
    with open(path, encoding='utf-8') as listing:
        for line in listing:
            depth = len(line) - len(line.lstrip(' '))
            volume = re.match(r' *volume at 0x[0-9A-F]+ of .*: (\d+) bytes, ', line)
            if volume:
                stack = [entry for entry in stack if entry[0] < depth]
                stack.append((depth, len(volumes)))
                volumes.append((int(volume.group(1)), []))
                continue
            found = re.match(r' *(' + GUID + ') ', line)
            if found and found.group(1) != PAD:
                attach(volumes, stack, depth, found.group(1))
    return volumes


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: compare-uefiextract.py <image.report.txt> <listing.txt>')
    theirs, ours = from_report(sys.argv[1]), from_listing(sys.argv[2])
    problems = []
    if len(theirs) != len(ours):
        problems.append(f'UEFIExtract finds {len(theirs)} volumes, FvInsert {len(ours)}')
    for index, (their, our) in enumerate(zip(theirs, ours)):
        if their[0] != our[0]:
            problems.append(f'volume {index}: {their[0]} bytes to UEFIExtract, {our[0]} to FvInsert')
        if their[1] != our[1]:
            problems.append(f'volume {index}: files differ: UEFIExtract {their[1]}, FvInsert {our[1]}')
    if not ours or not any(files for _, files in ours):
        problems.append('no volume with files found')
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
