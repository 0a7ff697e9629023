#!/usr/bin/env bash
# The exchange benchmark over 2..8 ranks on this machine (shared memory):
#   bench/ranks/exchange.sh [BUILD_DIR] [extra exchange_bench options]
set -euo pipefail
build=${1:-build}
shift || true
cmake --build "$build" --target exchange_bench -j2 >/dev/null
# Single-copy transfers are off unless the caller sets them (containers often forbid them).
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_btl_vader_single_copy_mechanism=${OMPI_MCA_btl_vader_single_copy_mechanism:-none}
# Every rank a machine of its own, so that the moves between machines travel.
export KELVO_SHARED_RANKS=1
echo "# $(nproc) cores; single copy: $OMPI_MCA_btl_vader_single_copy_mechanism; load: $(uptime | sed 's/.*load average: //')"
for ranks in 2 3 4 5 6 7 8; do
  mpirun -q --oversubscribe --mca btl self,vader -np "$ranks" "$build/bench/ranks/exchange_bench" "$@"
done
echo "# load after: $(uptime | sed 's/.*load average: //')"
