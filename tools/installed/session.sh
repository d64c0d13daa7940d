#!/usr/bin/env bash
# A desktop user's graphical session in the booted bed, as a display manager opens one: started by
# systemd-run with PAMName=login on seat0 (so logind counts it as the active local session), it
# starts an X server and then does what it is told through a FIFO in the user's runtime folder,
# one word a line:
#   launch   start the application as the desktop's menu does: the Exec line of its installed entry
#   end      end the session (the log-out)
# Every line it handles is answered on the FIFO "<fifo>.done" with "ok" or a reason.
# Environment (from the unit): BED_DISPLAY (an X display number), BED_ENTRY (the desktop entry),
# and what the application is to reach (MORVEX_SERVICE_URL and the like).
set -uo pipefail

display=${BED_DISPLAY:-5}
entry=${BED_ENTRY:?}
fifo=$XDG_RUNTIME_DIR/bed.fifo
answers=$fifo.done
log=$XDG_RUNTIME_DIR/bed-session.log
exec >>"$log" 2>&1

Xvfb ":$display" -nolisten tcp -screen 0 1280x900x24 &
xvfb=$!
for ((i = 0; i < 600; i++)); do
  [ -S "/tmp/.X11-unix/X$display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "session: Xvfb ended"; exit 1; }
  sleep 0.05
done
export DISPLAY=:$display
# As a desktop's session start does: the bus's activated services (the accessibility bus and its
# registry among them) draw on this display.
dbus-update-activation-environment --systemd DISPLAY

# The command of the entry's Exec line, its field codes (%U, %f, …) left out.
exec_line() {
  local line
  line=$(sed -n 's/^Exec=//p' "$entry" | head -n 1)
  line=$(sed -E 's/ ?%[fFuUdDnNickvm]//g' <<<"$line")
  printf '%s\n' "$line"
}

rm -f "$fifo" "$answers"
mkfifo -m 600 "$fifo" "$answers"
echo "session: ready on :$display"
while true; do
  read -r word <"$fifo" || continue
  case "$word" in
    launch)
      command=$(exec_line)
      echo "session: launching $command"
      # The entry's command is one program, quoted where it holds a space; run it as the menu would.
      eval "set -- $command"
      setsid "$@" </dev/null >>"$XDG_RUNTIME_DIR/application.log" 2>&1 &
      echo ok >"$answers"
      ;;
    end)
      echo ok >"$answers"
      break
      ;;
    *) echo "unknown word '$word'" >"$answers" ;;
  esac
done
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit 0
