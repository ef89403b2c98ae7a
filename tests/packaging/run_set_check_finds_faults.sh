#!/usr/bin/env bash
# The run-set check fails on the fixture's sources, naming each program that
# no run-set package provides, and ignores what comments name.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out=$(python3 "$here/run_set_check.py" --code "$here/fixture")
rc=$?
echo "$out"
status=0
[ "$rc" -eq 1 ] || { echo "expected exit 1, got $rc"; status=1; }
for fault in \
  'FAULT: kavio-unpackaged-tool (named at src/tools/starts_programs.cpp:10): not installed' \
  'FAULT: xdotool (named at src/tools/starts_programs.cpp:12): comes from xdotool, which the run set does not install' \
  'FAULT: src/tools/starts_programs.cpp:14: the program `chosen` is no literal' \
  'FAULT: kavio-probed-tool (named at src/tools/starts_programs.cpp:16): not installed' \
  'FAULT: tesseract (named at src/tools/starts_programs.cpp:24): comes from tesseract-ocr, which the run set does not install'; do
  grep -qF -- "$fault" <<<"$out" || { echo "missing: $fault"; status=1; }
done
if grep -q 'commented' <<<"$out"; then echo "a commented-out call was taken"; status=1; fi
[ "$(grep -c '^FAULT' <<<"$out")" -eq 5 ] || { echo "expected exactly the 5 faults above"; status=1; }
exit $status
