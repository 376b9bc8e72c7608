# Sourced by scripts/run and tests/with-xvfb: a virtual X display of our own.
#   start_virtual_display LOG   starts Xvfb on a free display number (Xvfb picks it
#                               itself, so parallel runs never race for one), exports
#                               DISPLAY and sets virtual_display_pid; false when no
#                               display came up within 10 s.
#   stop_virtual_display        ends that Xvfb, by its process id.
virtual_display_pid=""

start_virtual_display() {
  local log=$1 fifo display=""
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/corvane-display.XXXXXX")
  mkfifo -m 600 "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1400x860x24 -nolisten tcp 3>"$fifo" >"$log" 2>&1 &
  virtual_display_pid=$!
  # The number arrives once the server listens; end of file means it gave up.
  read -r -t 10 display <"$fifo" || true
  rm -f "$fifo"
  if ! [[ "$display" =~ ^[0-9]+$ ]]; then
    stop_virtual_display
    return 1
  fi
  export DISPLAY=":$display"
}

stop_virtual_display() {
  if [ -n "$virtual_display_pid" ]; then
    kill "$virtual_display_pid" 2>/dev/null || true
    wait "$virtual_display_pid" 2>/dev/null || true
    virtual_display_pid=""
  fi
}
