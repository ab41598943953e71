#!/usr/bin/env bash
# Sorts ThreadSanitizer's reports into ours and the framework's.
#   bash scripts/tsan_reports.sh SOURCE_DIR REPORT_DIR
# REPORT_DIR holds the files of TSAN_OPTIONS=log_path, one per process.
# GLib and GStreamer are not instrumented, so their own locking is invisible
# and they raise reports of their own; suppressing those inside the sanitizer
# would drop a whole report when either stack matched, races of ours with it.
# Instead every report is read here: one where a stack of the events it is
# about (the two accesses of a race, the acquisitions of a lock cycle, ...)
# has its top frame, past the sanitizer's interceptors and the standard
# library's inline code, in SOURCE_DIR is
# ours and fails the run; the rest are counted and listed by kind and place.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
shopt -s nullglob
files=("$2"/*)
((${#files[@]})) || { echo "ThreadSanitizer: no reports"; exit 0; }

awk -v src="$source_dir/" '
function finish() {
    if (!inReport) return
    total++
    if (ours) {
        oursCount++
        print "== a report with our code on top:\n" text
    } else {
        theirs[summary]++
    }
    inReport = 0
}
/^WARNING: ThreadSanitizer:/ {
    finish()
    inReport = 1; ours = 0; text = ""; summary = ""; eventStack = 0; topSeen = 0
}
inReport { text = text $0 "\n" }
inReport && /^SUMMARY: ThreadSanitizer:/ { summary = substr($0, 27) }
# A section header: the events themselves, or where things were made.
inReport && /^  [A-Za-z]/ {
    eventStack = ($0 !~ /created (at|by)|Location is|Hint:/)
    topSeen = 0
}
inReport && eventStack && !topSeen && /^    #[0-9]+ / {
    # Interceptors of the sanitizer and inline code of the standard library
    # act for their caller.
    if ($0 ~ /libsanitizer|libtsan\.so| \/usr\/include\//) next
    topSeen = 1
    # "#N function file:line (module+offset)": ours when the file is, or,
    # without a file, the module is one built here (the test program itself
    # is named without a folder, as libraries never are).
    for (i = 3; i <= NF; i++)
        if (index($i, src) == 1 || index($i, "(" src) == 1 || ($i ~ /^\([^\/]+\+0x/ && $i !~ /\.so/)) { ours = 1; break }
}
inReport && /^==================$/ && summary != "" { finish() }
END {
    finish()
    printf "ThreadSanitizer: %d reports, %d with our code on top, %d inside the framework\n", total, oursCount, total - oursCount
    for (s in theirs) printf "  %5d  %s\n", theirs[s], s
    exit oursCount > 0
}
' "${files[@]}"
