"""What every table generator of the build shares: reading rows from a data file, reporting
an error against its file and line, and writing an output only when its text changed.

A generator raises GenError for anything wrong in its input; `run` prints it as
"file:line: error: message" and exits with status 1 before any output is written, so a
broken table never leaves half-written C++ behind. Outputs go through `write_if_changed`,
which replaces the file atomically and leaves it untouched (timestamp included) when the
text is the same, so an edit that changes nothing rebuilds nothing.
"""

import os
import sys


class GenError(Exception):
    """An error in a generator's input, located at file:line (line 0: the file as a whole)."""

    def __init__(self, path, line, message):
        super().__init__("%s:%d: error: %s" % (path, line, message))
        self.path, self.line, self.message = path, line, message


def read_rows(path, tabs=False, encoding="ascii"):
    """Yields (line number, fields) for every row of a data file.

    tabs=False: fields are separated by white space and '#' starts a comment anywhere on
    the line. tabs=True: fields are separated by single tabs (empty fields are kept) and
    only a line that starts with '#' is a comment, so '#' may appear inside a field.
    Empty lines are skipped in both forms.
    """
    try:
        with open(path, encoding=encoding) as f:
            for number, raw in enumerate(f, 1):
                if tabs:
                    text = raw.rstrip("\r\n")
                    if not text.strip() or text.startswith("#"):
                        continue
                    yield number, text.split("\t")
                else:
                    text = raw.split("#", 1)[0].strip()
                    if text:
                        yield number, text.split()
    except (OSError, UnicodeDecodeError) as e:
        raise GenError(path, 0, "cannot read the file: %s" % e)


def write_if_changed(path, text, encoding="ascii"):
    """Writes text to path unless the file already holds exactly that text. The new file
    is written beside the old one and renamed over it, so a reader never sees half of it."""
    try:
        with open(path, encoding=encoding, newline="") as f:
            if f.read() == text:
                return False
    except (OSError, UnicodeDecodeError):
        pass
    directory = os.path.dirname(path)
    if directory:
        os.makedirs(directory, exist_ok=True)
    tmp = "%s.tmp%d" % (path, os.getpid())
    try:
        with open(tmp, "w", encoding=encoding, newline="") as f:
            f.write(text)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)
    return True


def run(main, argv=None):
    """Runs main(argv) and exits with its status; a GenError becomes its message on stderr
    and status 1."""
    try:
        status = main(sys.argv[1:] if argv is None else argv)
    except GenError as e:
        sys.stderr.write(str(e) + "\n")
        status = 1
    sys.exit(status or 0)
