# shellcheck shell=bash
# What was on the screen when a Windows test failed (sourced by the scripts
# under tests/windows and by e2e_lib.sh).

# Prints, for the log of a failed wait, what was there instead: the visible
# windows, whether process $2 (called $1 in the lines, e.g. "the program")
# still runs or the exit code it ended with, and, when folder $3 is given, its
# ErrorLog.Htm. Without a process ($2 empty) that line is left out. Call it in
# the shell that started the process, so that it can collect the exit code.
report_seen() {
  local name=$1 process=$2 dir=${3:-} w
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
    echo "  window $w: $(xdotool getwindowname "$w" 2>/dev/null)"
  done
  if [ -n "$process" ]; then
    if kill -0 "$process" 2>/dev/null; then
      echo "  $name (pid $process) still runs"
    else
      wait "$process"
      echo "  $name (pid $process) has ended, exit code $?"
    fi
  fi
  if [ -n "$dir" ]; then
    if [ -f "$dir/ErrorLog.Htm" ]; then
      echo "  $dir/ErrorLog.Htm:"
      tr -d '\r' <"$dir/ErrorLog.Htm" | sed 's/^/    /'
    else
      echo "  no ErrorLog.Htm in $dir"
    fi
  fi
}
