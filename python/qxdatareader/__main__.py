"""python3 -m qxdatareader: commands over many recordings (see _cli)."""

import sys

from ._cli import main

sys.exit(main())
