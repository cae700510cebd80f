#!/usr/bin/env python3
"""Runs a command and reports the CPU time of each of its threads.

    bench/encode/thread_cpu.py COMMAND [ARG...]

On a machine whose processors are shared by other sessions (Linux groups
a session's threads and shares the processors between groups), a second
thread of ours does not get a second processor, and wall clock says
nothing about how well work spreads over threads. The busiest thread's CPU
time does: on otherwise idle processors the run could not be shorter, and
with work spread evenly it is the single thread's time over the threads.
Threads are sampled from /proc every 50 ms until the command ends.
"""
import os
import subprocess
import sys
import time

if len(sys.argv) < 2:
    sys.exit("usage: thread_cpu.py COMMAND [ARG...]")
process = subprocess.Popen(sys.argv[1:])
ticks = os.sysconf("SC_CLK_TCK")
seen = {}
start = time.time()
while process.poll() is None:
    try:
        tids = os.listdir("/proc/%d/task" % process.pid)
    except OSError:
        tids = []
    for tid in tids:
        try:
            stat = open("/proc/%d/task/%s/stat" % (process.pid, tid)).read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        seen[tid] = (int(fields[11]) + int(fields[12])) / ticks  # utime + stime
    time.sleep(0.05)
wall = time.time() - start
cpu = sorted(seen.values(), reverse=True)
print("wall %.2f s, %d threads, CPU s per thread: %s, total %.2f, busiest %.2f" % (
    wall, len(cpu), " ".join("%.2f" % c for c in cpu), sum(cpu), cpu[0] if cpu else 0))
sys.exit(process.returncode)
