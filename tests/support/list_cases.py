#!/usr/bin/python3
"""Prints the id of every test case in the given test files, one a line (module.Class.method),
so that the build can make each case a test of its own. A file that cannot be loaded ends it with
status 1 and the reason."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def case_ids(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from case_ids(item)
        else:
            yield item.id()


def main(paths):
    for path in paths:
        folder, name = os.path.split(os.path.abspath(path))
        sys.path.insert(0, folder)
        try:
            suite = unittest.defaultTestLoader.loadTestsFromName(os.path.splitext(name)[0])
        finally:
            sys.path.remove(folder)
        for case in case_ids(suite):
            if case.startswith("unittest."):
                sys.exit("%s: cannot be loaded (%s)" % (path, case))
            print(case)


if __name__ == "__main__":
    main(sys.argv[1:])
