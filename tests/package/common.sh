# Shared by the package checks; sourced, not run. Reads their arguments
#   DIST_DIR VERSION "PROGRAM;PROGRAM..." SOURCE_DIR WORKBENCH_PAGE
# into dist, version, programs (an array), source_dir and page (the page
# scripts/workbench built, which both packages ship), and counts failures.
dist=$1 version=$2 source_dir=$4 page=${5:-}
IFS=';' read -ra programs <<<"$3"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The page the packages must hold: without it (scripts/package passes it to
# the build as ARCDIG_WORKBENCH_PAGE) nothing can be compared.
if [ -z "$page" ] || [ ! -f "$page" ]; then
  fail "no workbench page to compare with: '$page' (scripts/package builds it with scripts/workbench)"
fi

# Exits 1 after any failure, naming WHAT was checked; else prints SUCCESS.
finish() {
  if [ $failures -gt 0 ]; then
    echo "$failures check(s) of $1 failed"
    exit 1
  fi
  echo "$2"
}
