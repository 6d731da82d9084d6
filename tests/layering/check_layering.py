#!/usr/bin/python3
"""Holds the libraries under src/ to the table of allowed uses in docs/ARCHITECTURE.md.

Every #include of every file of a library must name a header that the library may use: one of
its own folder, one of a library its row allows (and whatever those allow in turn), a header of an
outside library its rows allow (Qt by module, libjpeg, libv4l2, libsodium, FFmpeg, OpenSSL, libssh2), or a
system header. Prints each forbidden include as path:line and exits with 1 when there is one.

    check_layering.py SOURCE_ROOT QT_HEADERS_DIR
"""
import pathlib
import re
import sys

# Outside libraries by their headers: a prefix of the included path, or an exact name.
OUTSIDE = {
    "libjpeg": ("jpeglib.h", "jerror.h", "jconfig.h", "jmorecfg.h"),
    "libv4l2": ("libv4l2.h", "libv4lconvert.h", "linux/videodev2.h"),
    "libsodium": ("sodium.h", "sodium/"),
    "FFmpeg": ("libavformat/", "libavcodec/", "libavutil/", "libswscale/", "libswresample/"),
    "OpenSSL": ("openssl/",),
    "libssh2": ("libssh2.h", "libssh2_sftp.h", "libssh2_publickey.h"),
    "MPFR": ("mpfr.h", "gmp.h"),
}
QT_MODULES = {"QtCore": "Qt Core", "QtGui": "Qt Gui", "QtWidgets": "Qt Widgets", "QtSvg": "Qt Svg"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_table(architecture):
    """The rows of the layering table: folder -> the names its "May use" cell gives."""
    rows = {}
    lines = architecture.read_text(encoding="utf-8").splitlines()
    start = next(i for i, line in enumerate(lines) if "layering table" in line)
    header = [cell.strip() for cell in lines[start + 1].strip("|").split("|")]
    folder_column, uses_column = header.index("Folder"), header.index("May use")
    for line in lines[start + 3:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        folder = cells[folder_column].rstrip("/")
        uses = cells[uses_column]
        rows[folder] = [] if uses == "C++ only" else [u.strip() for u in uses.split(",")]
    return rows


def allowed_closure(rows):
    """Each folder's allowed names, its own and those of the libraries it names, all the way down."""
    closure = {}

    def visit(folder, seen):
        if folder in closure:
            return closure[folder]
        if folder in seen:
            raise SystemExit(f"layering table: {folder} uses itself through {sorted(seen)}")
        names = {folder, "platform"}
        for use in rows[folder]:
            names.add(use)
            if use in rows:
                names |= visit(use, seen | {folder})
        closure[folder] = names
        return names

    for folder in rows:
        visit(folder, set())
    return closure


def qt_module(header, qt_headers):
    """The Qt module that holds the header, or None for a header that is not Qt's."""
    if "/" in header:
        module = header.split("/", 1)[0]
        return module if module.startswith("Qt") else None
    if not header.startswith("Q"):
        return None
    for module in QT_MODULES:
        if (qt_headers / module / header).exists():
            return module
    other = next((d.name for d in qt_headers.glob("Qt*") if (d / header).exists()), None)
    return other


def what_it_needs(quote, header, folders, qt_headers):
    """The table name an include needs, or None when anyone may include it."""
    if quote == '"':
        first = header.split("/", 1)[0]
        return first if first in folders else None
    module = qt_module(header, qt_headers)
    if module is not None:
        return QT_MODULES.get(module, module)
    for name, prefixes in OUTSIDE.items():
        if any(header == p or (p.endswith("/") and header.startswith(p)) for p in prefixes):
            return name
    return None


def check(source_root, architecture, qt_headers):
    rows = read_table(architecture)
    closure = allowed_closure(rows)
    problems = []
    src = source_root / "src"
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in rows:
            problems.append(f"src/{folder.name}/: a library without a row in the layering table")
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c", ".hpp"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                needed = what_it_needs(match.group(1), match.group(2), rows, qt_headers)
                if needed is not None and needed not in closure[folder.name]:
                    problems.append(f"{path.relative_to(source_root)}:{number}: includes {match.group(2)}, "
                                    f"but {folder.name}/ may not use {needed}")
    return problems


def main():
    source_root = pathlib.Path(sys.argv[1])
    qt_headers = pathlib.Path(sys.argv[2])
    if not (qt_headers / "QtCore" / "QString").exists():
        raise SystemExit(f"no Qt headers in {qt_headers}")
    problems = check(source_root, source_root / "docs" / "ARCHITECTURE.md", qt_headers)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layering table of docs/ARCHITECTURE.md")
        return 1
    print("every include keeps to the layering table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
