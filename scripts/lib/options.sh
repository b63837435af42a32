# The option loop of the scripts that take options, sourced once $top is
# set. The script defines
#   usage: its help on standard error, exit status 2;
#   script_option OPTION [WORDS...]: takes one of its options (sets what
#     the option sets, and `takes` to the number of words it used when more
#     than the option itself); returns 1 for an option it does not know;
# then reads its command line with
#   parse_options "$@"; shift "$option_words"
# which leaves the operands. -h and --help show the usage; an unknown option
# is named, then the usage follows.
. "$top/scripts/lib/common.sh"

parse_options() {
  option_words=0
  while [ $# -gt 0 ]; do
    case $1 in
      -h|--help) usage ;;
      -*) ;;
      *) break ;;
    esac
    takes=1
    script_option "$@" || { echo "$script_name: unknown option $1" >&2; usage; }
    shift "$takes"
    option_words=$((option_words + takes))
  done
}
