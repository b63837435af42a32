# What the scripts that boot an EFI file on QEMU's virt machine share
# (run-edk2.sh, run-virt-a76.sh), sourced after scripts/lib/options.sh: the
# options of the run under the console runner (scripts/console_runner.py)
# and its start. The script sets $log, the console log's default, first.
memory=1024
timeout=60
runner=()
prompt=(--fatal-prompt "Key press reboots")

# console_option OPTION [VALUE]: one of the run's options, as script_option
# takes one (see scripts/lib/options.sh).
console_option() {
  case $1 in
    --memory) memory=$2; takes=2 ;;
    --timeout) timeout=$2; takes=2 ;;
    --log) log=$2; takes=2 ;;
    --quiet) runner+=(--quiet) ;;
    --answer-prompt) prompt=(--send "Key press reboots" "k") ;;
    *) return 1 ;;
  esac
}

# run_console [console_runner.py options]: runs the command in $qemu under
# the console runner and ends the script with the runner's status (after
# the script's EXIT trap).
run_console() {
  local status=0
  python3 "$top/scripts/console_runner.py" --timeout "$timeout" --log "$log" "${runner[@]}" \
    "${prompt[@]}" "$@" -- "${qemu[@]}" || status=$?
  exit "$status"
}
