#!/usr/bin/env bash
# More seeds of the datasets' model checks than the test run takes, on the file and on the
# tests' own server: bench/dataset_model.sh BUILD_DIR [FIRST-LAST] [TRIAL]. TRIAL is
# againstTheModel (one list, every edit) or mechanismsAgainstThePromise (several lists,
# moments, the session budget, idle release, ended sessions, restarts); both when left out.
# A failing seed is printed with every step it took, to be kept as a case in the datasets'
# tests; the seeds a second are printed for each home.
set -euo pipefail
build="${1:?build folder}"
seeds="${2:-5-200}"
trial="${3:-}"
first="${seeds%-*}"
last="${seeds#*-}"
count=$((last - first + 1))
for server in "" 1; do
  if [ -n "$server" ]; then home="the server"; else home="the file"; fi
  echo "seeds $seeds on $home"
  start=$(date +%s.%N)
  LIBRARY_MODEL_SEEDS="$seeds" LIBRARY_TEST_SERVER="$server" QT_QPA_PLATFORM=offscreen \
    "$build/tests/test_data" TestDatasetModel $trial 2>/dev/null | grep -E '^(FAIL|after|Totals)' || true
  end=$(date +%s.%N)
  echo "$count seeds in $(echo "$end - $start" | bc) s: $(echo "scale=2; $count / ($end - $start)" | bc) seeds/s on $home"
done
