#!/usr/bin/env python3
# Runs one command, its standard output discarded (or kept in FILE), and prints its wall time in
# microseconds, its user and system seconds and its peak memory in KiB, all of the child alone
# (from its start to its end), so that no timing program's own start-up is counted.
# Usage: bench/timeProcess.py [--stdout FILE] PROGRAM [ARGUMENT ...]
import os
import subprocess
import sys
import time

command = sys.argv[1:]
output = subprocess.DEVNULL
if command[:1] == ["--stdout"]:
    output = open(command[1], "wb")
    command = command[2:]
start = time.perf_counter()
child = subprocess.Popen(command, stdout=output)
_, status, usage = os.wait4(child.pid, 0)
wall = time.perf_counter() - start
print("%d %.3f %.3f %d" % (wall * 1e6, usage.ru_utime, usage.ru_stime, usage.ru_maxrss))
sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)
