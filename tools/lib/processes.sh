# Process helpers that the local stand-ins' scripts source (tools/datacentre, tools/installed).

# Ends the given processes (TERM, then KILL after ten seconds) and waits until they are gone.
stop_processes() {
  local pid left i
  [ $# -gt 0 ] || return 0
  kill -TERM "$@" 2>/dev/null || true
  for ((i = 0; ; i++)); do
    left=()
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && left+=("$pid"); done
    [ ${#left[@]} -gt 0 ] || return 0
    if [ "$i" -eq 200 ]; then kill -KILL "${left[@]}" 2>/dev/null || true; fi
    set -- "${left[@]}"
    sleep 0.05
  done
}

# The pids a state file records under the given keys (KEY=pid lines) whose process still runs with
# a command line matching the grep pattern, so that a stale pid of another program is never taken.
recorded_pids() {
  local file=$1 pattern=$2 key pid
  shift 2
  [ -f "$file" ] || return 0
  for key in "$@"; do
    pid=$(sed -n "s/^$key=\\([0-9][0-9]*\\)\$/\\1/p" "$file")
    if [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q "$pattern"; then
      echo "$pid"
    fi
  done
}

# Closes every descriptor but the standard three in the (sub)shell that calls it: a long-running
# program started from there keeps none of the caller's (a caller reading a script's output would
# otherwise wait for that program too).
close_descriptors() {
  local fd
  for fd in "/proc/$BASHPID/fd"/*; do
    fd=${fd##*/}
    if [ "$fd" -gt 2 ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
  done
}

# Waits until the log holds a line matching the pattern. When the process ends first, or 30 s pass,
# prints why (naming `what`) and fails.
wait_for_line() {
  local log=$1 pattern=$2 pid=$3 what=$4 i
  for ((i = 0; ; i++)); do
    grep -q "$pattern" "$log" 2>/dev/null && return 0
    if ! kill -0 "$pid" 2>/dev/null; then echo "$what ended at start: $(tail -n 3 "$log" 2>/dev/null)"; return 1; fi
    if [ "$i" -ge 600 ]; then echo "$what did not start within 30 s"; return 1; fi
    sleep 0.05
  done
}
