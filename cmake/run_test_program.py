#!/usr/bin/env python3
"""Runs every case of a GoogleTest program in one process, as one CTest entry (see kestrane_test()).

A sanitized process start costs about as much as a short case, so unit programs run whole. What
per-case entries gave is kept: a case that ends the process (a sanitizer report, a crash) is named,
and the cases after it still run, in a new process. The failed cases are listed at the end.

usage: run_test_program.py PROGRAM [ARG...]
"""
import re
import subprocess
import sys

START = re.compile(r"^\[ RUN      \] (\S+)$")
END = re.compile(r"^\[ *(OK|FAILED|SKIPPED) *\] ([^\s,]+)")


def run(command, done):
    """Runs the program on the cases not in done; returns its status and the case it ended in."""
    if done:
        command = command + ["--gtest_filter=-" + ":".join(done)]
    current = None
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT) as child:
        for raw in child.stdout:
            sys.stdout.buffer.write(raw)
            sys.stdout.buffer.flush()
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            started = START.match(line)
            if started:
                current = started.group(1)
                continue
            ended = END.match(line)
            if ended and ended.group(2) == current:
                done.append(current)
                if ended.group(1) == "FAILED":
                    run.failed.append(current)
                current = None
        return child.wait(), current


run.failed = []


def main():
    command = sys.argv[1:]
    done = []
    ended_in = []
    while True:
        status, current = run(command, done)
        if status == 0 or current is None:
            break
        # The process ended inside a case: name it, and go on with the cases after it.
        how = f"signal {-status}" if status < 0 else f"status {status}"
        print(f"[ ENDED    ] {current}: the process ended ({how}) in this case; "
              "the cases after it run in a new process", flush=True)
        ended_in.append(current)
        done.append(current)
    failed = run.failed + ended_in
    if failed:
        print(f"{len(failed)} case(s) failed: " + " ".join(failed), flush=True)
    elif status != 0:
        # Outside any case: a leak report at exit, say, printed above.
        print(f"the program ended with status {status} outside any case", flush=True)
    return 1 if failed or status != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
