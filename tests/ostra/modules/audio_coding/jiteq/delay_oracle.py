"""Oracle for the trace replay: the 95th percentile of the network delay of
the packets that arrived, from the trace file the test wrote (numpy)."""
import sys

import numpy as np


def main():
    rows = np.loadtxt(sys.argv[1], delimiter=",", ndmin=2)
    # columns: sequence, send ms, arrival ms, lost (1) or arrived (0)
    arrived = rows[rows[:, 3] == 0]
    delay = arrived[:, 2] - arrived[:, 1]
    print("%.3f" % np.percentile(delay, 95))


if __name__ == "__main__":
    main()
