#!/usr/bin/python3
"""Compares Harris, oriented patches (type 3) and SIFT keys over every sequence of a set.

Usage: compareDetectors.py FEATURES_BINARY SETDIR[:SETDIR...] KEYDIR [OUT.md]

A sequence is a folder holding img1.ppm ... img6.ppm and H1to2p ... H1to6p: SETDIR itself or a
folder directly inside it (several SETDIRs are joined with ':'). Its SIFT keys are
KEYDIR/NAME/img1.key ... img6.key; without them the SIFT columns stay empty. Per sequence, the
means over the pairs 1->2 ... 1->6 of
  - the ROC area, match type 1 and 2: `benchmark DIR 2 t` (Harris), `benchmark DIR 3 t`
    (type 3, blobs), and `rocSIFT` per pair on the key files;
  - `evaluate`'s matching score and MMA at 3 px, ratio test below 0.8 within 5 px, for harris,
    oriented-patches, oriented-corners and the keys.
Prints a Markdown table (a row per sequence, the set's mean and the min-max across sequences) and
a tab-separated line per sequence; with OUT.md, writes the table there and the lines to OUT.tsv.
Two sequences run at a time; nothing is rebuilt and nothing is written beside the sequences.
"""
import concurrent.futures
import csv
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

JOBS = 2
EVALUATE_THREADS = 2
PAIRS = range(2, 7)
SOURCES = ["harris", "oriented-patches", "oriented-corners", "sift"]
COLUMNS = (["harris_t1", "harris_t2", "type3_t1", "type3_t2", "sift_t1", "sift_t2"] +
           ["%s_%s" % (source, measure) for source in SOURCES for measure in ("ms", "mma3")])
HEADINGS = (["Harris t1", "Harris t2", "type 3 t1", "type 3 t2", "SIFT t1", "SIFT t2"] +
            ["%s %s" % (name, measure) for name in ("Harris", "patches", "corners", "SIFT")
             for measure in ("MS", "MMA@3")])


def isSequence(folder):
    return os.path.isfile(os.path.join(folder, "img1.ppm")) and os.path.isfile(os.path.join(folder, "H1to2p"))


def findSequences(setDirs):
    sequences = []
    for setDir in setDirs:
        if isSequence(setDir):
            sequences.append(os.path.normpath(setDir))
            continue
        for name in sorted(os.listdir(setDir)):
            if isSequence(os.path.join(setDir, name)):
                sequences.append(os.path.join(setDir, name))
    return sequences


def run(arguments, workDir, environment=None):
    result = subprocess.run(arguments, cwd=workDir, capture_output=True, text=True, env=environment)
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(arguments), result.stdout.strip()))
    return result.stdout


def mean(values):
    return sum(values) / len(values)


def measureSequence(features, sequence, keyDir, workDir):
    name = os.path.basename(sequence)
    os.makedirs(workDir)
    # One thread per command: two sequences run at once on their own.
    oneThread = dict(os.environ, FEATURES_THREADS="1")
    values = {}
    for label, featureType in (("harris", "2"), ("type3", "3")):
        for matchType in ("1", "2"):
            printed = run([features, "benchmark", sequence, featureType, matchType], workDir, oneThread)
            values["%s_t%s" % (label, matchType)] = float(re.search(r"average AUC: (\S+)", printed).group(1))

    keys = os.path.join(keyDir, name, "img{n}.key")
    haveKeys = all(os.path.isfile(keys.format(n=n)) for n in range(1, 7))
    for matchType in ("1", "2"):
        areas = []
        for k in PAIRS if haveKeys else []:
            auc = os.path.join(workDir, "sift.auc")
            run([features, "rocSIFT", keys.format(n=1), keys.format(n=k), os.path.join(sequence, "H1to%dp" % k),
                 matchType, os.path.join(workDir, "sift.roc"), auc], workDir, oneThread)
            with open(auc) as text:
                areas.append(float(text.read()))
        values["sift_t" + matchType] = mean(areas) if haveKeys else None

    sources = ["harris", "oriented-patches", "oriented-corners"]
    if haveKeys:
        sources.append("keys:" + os.path.join(keyDir, "{seq}", "img{n}.key"))
    rowsPath = os.path.join(workDir, "evaluation.csv")
    arguments = [features, "evaluate", sequence, "--threads", str(EVALUATE_THREADS), "--csv", rowsPath]
    for source in sources:
        arguments += ["--features", source]
    run(arguments, workDir)
    measures = {}
    with open(rowsPath) as rows:
        for row in csv.DictReader(rows):
            source = "sift" if row["features"].startswith("keys:") else row["features"]
            measures.setdefault(source, {"ms": [], "mma3": []})
            measures[source]["ms"].append(float(row["matching_score"]))
            measures[source]["mma3"].append(float(row["mma3"]))
    for source in SOURCES:
        for measure in ("ms", "mma3"):
            values["%s_%s" % (source, measure)] = mean(measures[source][measure]) if source in measures else None
    return name, values


def cell(value, digits=3):
    # None: not measured (no key files); nan: the mean over the pairs is undefined.
    return "–" if value is None else "nan" if math.isnan(value) else "%.*f" % (digits, value)


def tables(results):
    lines = ["| sequence | " + " | ".join(HEADINGS) + " |", "|---" * (len(HEADINGS) + 1) + "|"]
    for name, values in results:
        lines.append("| %s | %s |" % (name, " | ".join(cell(values[c]) for c in COLUMNS)))
    means, spans, undefined = [], [], False
    for column in COLUMNS:
        measured = [values[column] for _, values in results if values[column] is not None]
        present = [value for value in measured if not math.isnan(value)]
        undefined = undefined or len(present) < len(measured)
        means.append(cell(mean(present)) if present else "–")
        spans.append("%.3f–%.3f" % (min(present), max(present)) if present else "–")
    lines.append("| **mean of %d** | %s |" % (len(results), " | ".join(means)))
    lines.append("| min–max | %s |" % " | ".join(spans))
    if undefined:
        lines.append("")
        lines.append("nan: a pair without any correct or any incorrect match makes the mean over the pairs "
                     "undefined; the set's mean and min–max leave that sequence out.")
    tsv = ["\t".join(["sequence"] + COLUMNS)]
    for name, values in results:
        tsv.append("\t".join([name] + [cell(values[c], 6) for c in COLUMNS]))
    return "\n".join(lines) + "\n", "\n".join(tsv) + "\n"


def writeWhole(path, text):
    partial = path + ".partial"
    with open(partial, "w") as out:
        out.write(text)
    os.replace(partial, path)


def main():
    if len(sys.argv) not in (4, 5):
        print("usage: compareDetectors.py FEATURES_BINARY SETDIR[:SETDIR...] KEYDIR [OUT.md]")
        return 255
    features = os.path.abspath(sys.argv[1])
    setDirs = [os.path.abspath(folder) for folder in sys.argv[2].split(":")]
    keyDir = os.path.abspath(sys.argv[3])
    outPath = sys.argv[4] if len(sys.argv) == 5 else None
    if not os.access(features, os.X_OK):
        print("no program at %s" % features)
        return 255
    for setDir in setDirs:
        if not os.path.isdir(setDir):
            print("no folder %s" % setDir)
            return 255
    sequences = findSequences(setDirs)
    if not sequences:
        print("no sequence (img1.ppm and H1to2p) in %s" % sys.argv[2])
        return 255

    started = time.monotonic()
    scratch = tempfile.mkdtemp(prefix="compareDetectors-")
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=JOBS) as pool:
            jobs = [pool.submit(measureSequence, features, sequence, keyDir, os.path.join(scratch, str(k)))
                    for k, sequence in enumerate(sequences)]
            results = [job.result() for job in jobs]
    except RuntimeError as problem:
        print(problem)
        return 255
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    table, tsv = tables(results)
    seconds = time.monotonic() - started
    if outPath is None:
        sys.stdout.write(table + "\n" + tsv)
    else:
        writeWhole(outPath, table)
        writeWhole(re.sub(r"\.md$", "", outPath) + ".tsv", tsv)
        sys.stdout.write(table)
    print("%d sequence%s in %.1f s" % (len(results), "" if len(results) == 1 else "s", seconds), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
