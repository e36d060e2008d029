"""python3 -m zelmo batch MANIFEST --out DIR: programs on a Dask cluster (zelmo.batch)."""

import sys


def main() -> int:
    if len(sys.argv) < 2 or sys.argv[1] != "batch":
        print("usage: python3 -m zelmo batch MANIFEST --out DIR [--scheduler tcp://HOST:PORT] [--workers N]",
              file=sys.stderr)
        return 2
    from .batch import main as batch

    return batch(sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
