# The checks a test script of its own makes (sourced): each `check` prints "ok: …" or "FAIL: …"
# and counts; a script ends with `checks_done`, which prints the plain summary line and fails when
# any check failed.
passed=0
failed=0
ok() { echo "ok: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1" >&2; failed=$((failed + 1)); }
check() {
  local what=$1; shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
same() { [ "$1" = "$2" ] || { echo "  got '$1', expected '$2'" >&2; return 1; }; }
# Runs the command until it succeeds; false when it has not within `seconds` (a deadline for a
# failure only: each try ends as soon as its answer is in).
wait_until() {
  local seconds=$1 i; shift
  for ((i = 0; i < seconds * 10; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}
checks_done() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
