#!/usr/bin/env bash
# More seeds of the datasets' model check than the test run takes, on the file and on the
# tests' own server: bench/dataset_model.sh BUILD_DIR [FIRST-LAST]. A failing seed is printed
# with every step it took, to be kept as a case in the datasets' tests.
set -euo pipefail
build="${1:?build folder}"
seeds="${2:-5-200}"
for server in "" 1; do
  if [ -n "$server" ]; then echo "seeds $seeds on the server"; else echo "seeds $seeds on the file"; fi
  LIBRARY_MODEL_SEEDS="$seeds" LIBRARY_TEST_SERVER="$server" QT_QPA_PLATFORM=offscreen \
    "$build/tests/test_data" TestDatasetModel 2>/dev/null | grep -E '^(FAIL|after|Totals)'
done
