"""The header checks' cut of C++ text into segments.

Not a C++ parser: the text (comments and strings gone or emptied by the caller)
is cut at every "{", ";" and "}" outside parentheses and brackets, which is
enough to walk the product's declarations scope by scope.
"""


def segments(text):
    """(start, end, cut) for every "{", ";" or "}" outside () and []: the text before
    the cut is text[start:end], and the next segment starts after it."""
    depth = 0
    start = 0
    for i, c in enumerate(text):
        if c in '([':
            depth += 1
        elif c in ')]':
            depth = max(0, depth - 1)
        elif not depth and c in '{};':
            yield start, i, c
            start = i + 1
