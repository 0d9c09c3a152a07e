#!/usr/bin/env python3
"""Writes the generated character tables that core/unicode.cpp includes.

Usage: gen_unicode_tables.py UNICODE_DATA_DIR OUTPUT_INC

From the Unicode character database (Debian's unicode-data package) it builds:
- the composition tables: canonical decompositions into exactly two code
  points whose composed character exists in a target 8-bit set;
- the no-space-script ranges: characters whose line-break class marks a script
  written without spaces between words;
- the line-break restriction classes (2 bits) and the word-break classes
  (3 bits) as merged ranges.

The 8-bit target sets come from Python's own codecs for Windows-1252, Mac OS
Roman and ISO 8859-15, which follow the same published mappings that
core/unicode.cpp keeps in its hand-written tables.

Every table is sorted by its key, as the binary searches in unicode.cpp need.
"""
import os
import re
import sys

# --- 8-bit target sets -------------------------------------------------------


def upper_half(codec, low=0x80, high=0xFF):
    """Answers {code point: byte} for the bytes low..high the codec defines."""
    mapping = {}
    for byte in range(low, high + 1):
        try:
            char = bytes([byte]).decode(codec)
        except UnicodeDecodeError:
            continue
        mapping[ord(char)] = byte
    return mapping


def windows1252_set():
    # 0x80-0x9F through the table, 0xA0-0xFF is Latin-1: the whole upper half.
    return upper_half('cp1252')


def mac_roman_set():
    return upper_half('mac_roman')


def iso8859_15_set():
    # Only the stretch of the upper half that differs from Latin-1 needs a
    # lookup; the rest is Latin-1 and the callers compose it themselves.
    differing = [b for b in range(0xA0, 0x100) if bytes([b]).decode('iso8859_15') != chr(b)]
    return upper_half('iso8859_15', min(differing), max(differing))


# --- Unicode data --------------------------------------------------------------


def read_version(path):
    with open(path, encoding='utf-8') as f:
        first = f.readline()
    match = re.search(r'-(\d+\.\d+\.\d+)\.txt', first)
    return match.group(1) if match else 'unknown'


def read_property_ranges(path):
    """Answers [(start, end, value)] of a UCD property file's data lines."""
    rows = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(';')]
            span = fields[0].split('..')
            start = int(span[0], 16)
            end = int(span[-1], 16)
            rows.append((start, end, fields[1]))
    return rows


def read_two_point_decompositions(path):
    """Answers {composed: (first, second)} for canonical pairs."""
    pairs = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            fields = line.rstrip('\n').split(';')
            if len(fields) < 6 or not fields[5] or fields[5].startswith('<'):
                continue
            parts = fields[5].split()
            if len(parts) == 2:
                pairs[int(fields[0], 16)] = (int(parts[0], 16), int(parts[1], 16))
    return pairs


def assign(ranges, mapping, overrides):
    """Answers {code point: class} over property ranges, class 0 left out."""
    classes = {}
    for start, end, value in ranges:
        klass = mapping.get(value, 0)
        if klass:
            for cp in range(start, end + 1):
                classes[cp] = klass
    for cp, klass in overrides.items():
        if klass:
            classes[cp] = klass
        else:
            classes.pop(cp, None)
    return classes


def merge(classes):
    """Answers [(start, count, class)] of runs of equal class."""
    rows = []
    for cp in sorted(classes):
        klass = classes[cp]
        if rows and rows[-1][0] + rows[-1][1] == cp and rows[-1][2] == klass:
            rows[-1][1] += 1
        else:
            rows.append([cp, 1, klass])
    return [tuple(r) for r in rows]


# --- Class choices -------------------------------------------------------------

# Line-break classes of scripts set without spaces between words.
NO_SPACE_CLASSES = {'ID', 'SA', 'H2', 'H3', 'JL', 'JV', 'JT'}

# 1: no break before, 2: no break after, 3: neither.
LINE_BREAK_RESTRICTION = {
    # closing punctuation and what must stay with the text before it
    'CL': 1, 'CP': 1, 'EX': 1, 'IS': 1, 'SY': 1, 'NS': 1,
    # small kana and the prolonged sound mark behave as nonstarters
    'CJ': 1,
    # combining marks, controls and the joiners and modifiers that extend
    # the character before them
    'CM': 1, 'ZWJ': 1, 'EM': 1,
    # mandatory breaks belong to the line they end
    'BK': 1, 'CR': 1, 'LF': 1, 'NL': 1,
    # opening punctuation and quotes stay with the text after them
    'OP': 2, 'QU': 2,
    # glue
    'GL': 3, 'WJ': 3,
}
LINE_BREAK_OVERRIDES = {}

KATAKANA, ALETTER, MIDLETTER, MIDNUM, MIDNUMLET, NUMERIC, EXTENDNUMLET = range(1, 8)
WORD_BREAK_CLASSES = {
    'Katakana': KATAKANA,
    'ALetter': ALETTER,
    # The boundary rules here have no Hebrew-specific steps: Hebrew letters
    # are letters like any other.
    'Hebrew_Letter': ALETTER,
    'MidLetter': MIDLETTER,
    'MidNum': MIDNUM,
    'MidNumLet': MIDNUMLET,
    # The apostrophe has a class of its own in current data; treated as
    # MidNumLet it keeps "can't" and "1'000" whole.
    'Single_Quote': MIDNUMLET,
    'Numeric': NUMERIC,
    'ExtendNumLet': EXTENDNUMLET,
}
WORD_BREAK_OVERRIDES = {
    # The full stop joins digits only: "3.14" stays one word while
    # "end.Next" splits at the stop.
    0x002E: MIDNUM,
}


# --- Output ----------------------------------------------------------------------


def composition_rows(pairs, target):
    rows = []
    for composed, (base, mark) in pairs.items():
        if composed in target and base <= 0xFFFF and mark <= 0xFFFF:
            rows.append(((base << 16) | mark, target[composed]))
    return sorted(rows)


def no_space_rows(line_break):
    points = {}
    for start, end, value in line_break:
        if value in NO_SPACE_CLASSES:
            for cp in range(start, end + 1):
                points[cp] = 1
    return [(start, start + count - 1) for start, count, _ in merge(points)]


def emit(out, name, ctype, rows, fmt, per_line):
    out.append('static constexpr %s %s[] = {' % (ctype, name))
    for i in range(0, len(rows), per_line):
        out.append('    ' + ' '.join(fmt % tuple(r) + ',' for r in rows[i:i + per_line]))
    out.append('};')
    out.append('')


def main(argv):
    if len(argv) != 3:
        sys.stderr.write('usage: %s UNICODE_DATA_DIR OUTPUT_INC\n' % argv[0])
        return 2
    data, target = argv[1], argv[2]
    unicode_data = os.path.join(data, 'UnicodeData.txt')
    line_break_path = os.path.join(data, 'LineBreak.txt')
    word_break_path = os.path.join(data, 'auxiliary', 'WordBreakProperty.txt')

    pairs = read_two_point_decompositions(unicode_data)
    line_break = read_property_ranges(line_break_path)
    word_break = read_property_ranges(word_break_path)

    compose_1252 = composition_rows(pairs, windows1252_set())
    compose_mac = composition_rows(pairs, mac_roman_set())
    compose_8859_15 = composition_rows(pairs, iso8859_15_set())
    no_space = no_space_rows(line_break)
    line_classes = merge(assign(line_break, LINE_BREAK_RESTRICTION, LINE_BREAK_OVERRIDES))
    word_classes = merge(assign(word_break, WORD_BREAK_CLASSES, WORD_BREAK_OVERRIDES))

    out = [
        '// Generated by tools/gen_unicode_tables.py from Unicode %s data; do not edit.'
        % read_version(line_break_path),
        '// Rows: compose Windows-1252 %d, compose Mac OS Roman %d, compose ISO 8859-15 %d,'
        % (len(compose_1252), len(compose_mac), len(compose_8859_15)),
        '// no-space scripts %d, line-break restriction %d, word-break %d.'
        % (len(no_space), len(line_classes), len(word_classes)),
        '',
    ]
    emit(out, 'kKyComposeWindows1252', 'KyUnicodeCompositionRow', compose_1252, '{0x%08X, 0x%02X}', 4)
    emit(out, 'kKyComposeMacRoman', 'KyUnicodeCompositionRow', compose_mac, '{0x%08X, 0x%02X}', 4)
    emit(out, 'kKyComposeISO8859_15', 'KyUnicodeCompositionRow', compose_8859_15, '{0x%08X, 0x%02X}', 4)
    emit(out, 'kKyNoSpaceScriptRanges', 'KyUnicodeSpanRow', no_space, '{0x%05X, 0x%05X}', 4)
    emit(out, 'kKyLineBreakClassRanges', 'KyUnicodeClassRow', line_classes, '{0x%05X, %d, %d}', 4)
    emit(out, 'kKyWordBreakClassRanges', 'KyUnicodeClassRow', word_classes, '{0x%05X, %d, %d}', 4)

    folder = os.path.dirname(target)
    if folder:
        os.makedirs(folder, exist_ok=True)
    # Written whole then renamed, so an interrupted run leaves no half table.
    temporary = target + '.tmp'
    with open(temporary, 'w', encoding='ascii', newline='\n') as f:
        f.write('\n'.join(out))
    os.replace(temporary, target)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
