# Sourced from the project's root by the scripts over ranks. `fail` stops
# the script with its name and the message. `ranks_setup NEEDS_TIME BUILD...` checks the builds,
# the large corpus and the tools (/usr/bin/time unless NEEDS_TIME is "no"),
# and sets what mpirun needs as root in a container: no single-copy
# transfers, which containers often forbid.
data=../shared/data/debian
fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}
ranks_setup() {
  local needs_time=$1 build
  shift
  for build in "$@"; do [ -x "$build/kelvo" ] || fail "$build/kelvo is missing; build first"; done
  [ -f "$data/data/train.txt" ] || fail "the corpus $data is missing"
  [ "$needs_time" = no ] || [ -x /usr/bin/time ] || fail "needs /usr/bin/time (Debian package time)"
  command -v mpirun >/dev/null || fail "needs mpirun (Debian package openmpi-bin)"
  export LC_ALL=C
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
  export OMPI_MCA_btl_vader_single_copy_mechanism=${OMPI_MCA_btl_vader_single_copy_mechanism:-none}
}
