# shellcheck shell=bash
# The set-up of every tmux case, sourced by run-tmux-test: the work folder, the tmux server and
# its clean end, and the helpers the cases drive the pane with.

work="$(mktemp -d "${TMPDIR:-/tmp}/kiva-tmux-$case_name.XXXXXX")"
socket="$work/tmux.socket"
tmx() { tmux -S "$socket" -f /dev/null "$@"; }
# Ends the tmux server and every process of its pane: one that cannot end (a sanitizer's exit
# check was once seen spinning after a hang-up) must not outlive the case, eating a processor.
end_server() {
  local pane_pid pid pids=() alive
  pane_pid="$(tmx display-message -p -t kiva '#{pane_pid}' 2>/dev/null)"
  [[ -n "$pane_pid" ]] && mapfile -t pids < <(echo "$pane_pid"; pgrep -P "$pane_pid")
  tmx kill-server >/dev/null 2>&1
  for _ in $(seq 50); do  # up to 5 s to end after the hang-up
    alive=()
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done
    pids=("${alive[@]}")
    ((${#pids[@]})) || break
    sleep 0.1
  done
  ((${#pids[@]} == 0)) || kill -KILL "${pids[@]}" 2>/dev/null
  return 0
}
cleanup() {
  end_server
  [[ -n "${KIVA_TMUX_KEEP:-}" ]] && echo "kept $work" >&2 || rm -rf "$work"
}
trap 'exit 1' TERM INT HUP
trap cleanup EXIT
failures=0
fail() {
  echo "tmux test $case_name: FAIL: $*" >&2
  failures=$((failures + 1))
}

# The run inside the pane: modes before, kiva, its status, modes after; then the pane stays.
cat >"$work/run.sh" <<EOF
cd "$work"
stty -a >"$work/stty-before"
env -u KIVA_KEYS -u KIVA_SCREEN -u KIVA_DUMP "$kiva"
echo \$? >"$work/status"
stty -a >"$work/stty-after"
exec sleep 600
EOF

start_session() {  # COLUMNS ROWS
  tmx new-session -d -x "$1" -y "$2" -s kiva "TERM=tmux-256color bash --noprofile --norc $work/run.sh"
  tmx set-option -g escape-time 10 >/dev/null
}
pane() { tmx capture-pane -p -t kiva | sed -e 's/[[:space:]]*$//'; }
# Waits up to 20 s until the pane shows TEXT.
wait_for_text() {
  for _ in $(seq 200); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}

run_command() {  # COMMAND: F2 E, the command typed into its input, and RET
  tmx send-keys -t kiva F2
  wait_for_text "環境・実行" || fail "the F2 menu did not open"
  tmx send-keys -t kiva E
  wait_for_text "実行するコマンド" || fail "no input for the command $1"
  tmx send-keys -t kiva -l "$1"
  tmx send-keys -t kiva Enter
}

wait_for_file() {
  for _ in $(seq 200); do
    [[ -s "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}
kiva_pid() { pgrep -P "$(tmx display-message -p -t kiva '#{pane_pid}')" | head -n 1; }
# The terminal modes of the pane's tty, as stty -a prints them.
pane_modes() { stty -a -F "$(tmx display-message -p -t kiva '#{pane_tty}')"; }
# The bytes the pane's program has sent (recorded in $work/bytes), once its output has settled.
bytes_now() {
  local size=-1
  while [[ "$(stat -c %s "$work/bytes" 2>/dev/null || echo 0)" != "$size" ]]; do
    size="$(stat -c %s "$work/bytes" 2>/dev/null || echo 0)"
    sleep 0.1
  done
  echo "$size"
}
# The pane's cells with their colours, one row a line, each cell its glyph and pen; a blank that
# is not reversed or underlined shows only its background, so only that is kept of it.
cells_with_colours() {
  tmx capture-pane -p -e -t kiva | perl -CSD -ne '
    BEGIN { ($fg, $bg, $attrs) = ("-", "-", "") }  # tmux carries a pen over from row to row
    my $out = "";
    for my $piece (split /(\e\[[0-9;]*m)/) {
      if ($piece =~ /^\e\[([0-9;]*)m$/) {
        my @p = split /;/, ($1 eq "" ? "0" : $1);
        while (@p) {
          my $x = shift @p;
          if ($x == 0) { ($fg, $bg, $attrs) = ("-", "-", "") }
          elsif ($x == 38 || $x == 48) { shift @p; my $n = shift @p; $x == 38 ? ($fg = $n) : ($bg = $n) }
          elsif ($x == 39) { $fg = "-" } elsif ($x == 49) { $bg = "-" }
          elsif ($x == 1 || $x == 4 || $x == 7) { $attrs .= $x unless index($attrs, $x) >= 0 }
          elsif ($x == 22 || $x == 24 || $x == 27) { my $off = $x - 20; $attrs =~ s/$off//g }
          elsif ($x >= 30 && $x <= 37) { $fg = $x - 30 } elsif ($x >= 40 && $x <= 47) { $bg = $x - 40 }
          elsif ($x >= 90 && $x <= 97) { $fg = $x - 82 } elsif ($x >= 100 && $x <= 107) { $bg = $x - 92 }
        }
        next;
      }
      for my $c (split //, $piece) {
        next if $c eq "\n";
        $out .= ($c eq " " && $attrs !~ /[47]/) ? "[ $bg]" : "[$c $fg $bg $attrs]";
      }
    }
    $out =~ s/(\[ -\])+$//;
    print "$out\n";'
}
# The colours an update left are those a repaint draws: SIGCONT draws everything again.
colours_as_repainted() {  # WHAT
  local updated size=-1
  updated="$(cells_with_colours)"
  kill -s CONT "$(kiva_pid)"
  sleep 0.3
  while [[ "$(stat -c %s "$work/bytes")" != "$size" ]]; do
    size="$(stat -c %s "$work/bytes")"
    sleep 0.2
  done
  [[ "$(cells_with_colours)" == "$updated" ]] && return 0
  diff -u --label "updated ($1)" --label "repainted ($1)" <(echo "$updated") \
    <(cells_with_colours) >&2
  fail "the colours after $1 differ from a repaint's"
}
# A text of 20,000 numbered lines in the case's folder, long enough that keys typed as it starts
# loading arrive during the load.
write_large_text() {  # NAME
  perl -e 'printf "%05d a line of the large text\r\n", $_ for 1 .. 20000' >"$work/t/$1"
}
check_handed_back() {  # what a finished run must leave behind
  wait_for_file "$work/stty-after" || { fail "the run did not end"; return; }
  diff -u "$work/stty-before" "$work/stty-after" >&2 || fail "stty -a differs after the run"
  [[ "$(tmx display-message -p -t kiva '#{alternate_on}')" == 0 ]] ||
    fail "the alternate screen is still on"
  [[ "$(tmx display-message -p -t kiva '#{cursor_flag}')" == 1 ]] || fail "the cursor stays hidden"
  [[ "$(terminal_modes)" == "$MODES_OFF" ]] || fail "modes left on after the run: $(terminal_modes)"
}
# Mouse reports (any, standard, button, all motion; SGR, UTF-8 coordinates), application cursor
# keys and keypad, and origin mode, as tmux has them.
terminal_modes() {
  tmx display-message -p -t kiva \
    '#{mouse_any_flag}#{mouse_standard_flag}#{mouse_button_flag}#{mouse_all_flag}#{mouse_sgr_flag}#{mouse_utf8_flag} #{keypad_cursor_flag}#{keypad_flag} #{origin_flag}'
}
MODES_OFF="000000 00 0"

# The cases that edit files run kiva in the folder `drive` (drive A:), on the given arguments.
drive="$work/drive"
mkdir "$drive"
run_kiva_in_drive() {  # ARGUMENTS...
  cat >"$work/run.sh" <<EOF
cd "$drive"
stty -a >"$work/stty-before"
env -u KIVA_KEYS -u KIVA_SCREEN -u KIVA_DUMP "$kiva" $(printf '%q ' "$@")
echo \$? >"$work/status"
stty -a >"$work/stty-after"
exec sleep 600
EOF
}
# Waits up to 20 s until the terminal's cursor stands at COLUMN,ROW (from 0).
wait_for_cursor() {
  for _ in $(seq 200); do
    [[ "$(tmx display-message -p -t kiva '#{cursor_x},#{cursor_y}')" == "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}
# Presses a key and waits until the cursor has moved to COLUMN,ROW: a cursor or editing key
# drops its own repeats typed ahead of it, as on the PC-98, so the next key waits for this one.
press() {  # KEY COLUMN,ROW
  tmx send-keys -t kiva "$1"
  wait_for_cursor "$2" ||
    fail "after $1 the cursor is at $(tmx display-message -p -t kiva '#{cursor_x},#{cursor_y}'), not $2"
}
# Waits up to 20 s until the pane shows what FILE holds.
wait_for_screen() {
  for _ in $(seq 200); do
    pane | cmp -s - "$1" && return 0
    sleep 0.1
  done
  pane | diff -u "$1" - >&2
  return 1
}
# Waits up to 20 s until FILE holds the bytes of EXPECTED.
wait_for_same_file() {  # EXPECTED FILE
  for _ in $(seq 200); do
    cmp -s "$1" "$2" && return 0
    sleep 0.1
  done
  cmp "$1" "$2" >&2
  return 1
}

# --- The editor in the terminal against the same run through the headless backend.
# A case puts its files into $work/t (drive A of the terminal run); start_editor copies them to
# $work/h for the headless run, which gets the same keys as a script, with a SNAP after each step.
mkdir -p "$work/t" "$work/h"
script_keys=()  # the key script, step by step
step_sends=()   # per step: what tmux types (send-keys arguments, or "paste:TEXT")
start_editor() {  # COLUMNS ROWS ARGUMENTS...
  local columns="$1" rows="$2" arguments=""
  shift 2
  cp -a "$work/t/." "$work/h/"
  editor_arguments=("$@")
  editor_screen="${columns}x${rows}"
  [[ $# -gt 0 ]] && printf -v arguments ' %q' "$@"
  # The run waits for $work/go, so that the bytes written can be recorded from the first one.
  # With $typed_ahead set, it also waits until those bytes are in the terminal's input: they are
  # typed before the program looks, so during its first load. The terminal is raw by then, as
  # the program sets it, so that a RET stays CR.
  local raw="" input_wait=""
  if [[ -n "${typed_ahead:-}" ]]; then
    raw="stty raw -echo"
    # Up to 20 s until the input holds them all (FIONREAD on the terminal).
    cat >"$work/input-wait.pl" <<'PERL'
for (1 .. 400) {
  my $waiting = pack('L', 0);
  ioctl(STDIN, 0x541B, $waiting) or die "FIONREAD: $!";
  exit 0 if unpack('L', $waiting) >= $ARGV[0];
  select(undef, undef, undef, 0.05);
}
exit 1;
PERL
    input_wait="perl $work/input-wait.pl ${#typed_ahead} || touch $work/input-late"
  fi
  cat >"$work/run.sh" <<SCRIPT
cd "$work/t"
$raw
stty -a >"$work/stty-before"
while [[ ! -e "$work/go" ]]; do sleep 0.02; done
$input_wait
env -u KIVA_KEYS -u KIVA_SCREEN -u KIVA_DUMP -u KIVA_DRIVES ${editor_environment:-} "$kiva"$arguments
echo \$? >"$work/status"
stty -a >"$work/stty-after"
exec sleep 600
SCRIPT
  start_session "$columns" "$rows"
  tmx pipe-pane -t kiva "cat >>'$work/bytes'"
  if [[ -n "${typed_ahead:-}" ]]; then
    wait_for_file "$work/stty-before" || fail "the pane's shell did not start"
    tmx set-buffer -b typed "$typed_ahead"
    tmx paste-buffer -r -d -b typed -t kiva
  fi
  touch "$work/go"
}
step() {  # SCRIPT-TOKENS -- SEND-KEYS-ARGUMENTS...   (no SEND-KEYS-ARGUMENTS: the start)
  script_keys+=("$1")
  shift
  [[ "${1:-}" == -- ]] && shift
  local send=""
  [[ $# -gt 0 ]] && printf -v send ' %q' "$@"
  step_sends+=("$send")
}
# Runs the steps headless and writes each snap to $work/expected.N (N from 0): the cursor line,
# then every row.
run_headless() {
  : >"$work/h.keys"
  for keys in "${script_keys[@]}"; do printf '%s\nSNAP\n' "$keys" >>"$work/h.keys"; done
  printf '%s\n' "${final_keys:-}" >>"$work/h.keys"
  (cd "$work/h" && env -u KIVA_DRIVES -u KIVA_DUMP_ATTRS KIVA_KEYS="$work/h.keys" \
    KIVA_DUMP="$work/h.dump" KIVA_SCREEN="$editor_screen" "$kiva" "${editor_arguments[@]}" \
    </dev/null >/dev/null 2>&1)
  headless_status=$?
  awk -v out="$work/expected." '
    /^--- snap / { n = $3 - 1; file = out n; sub(/^--- snap [0-9]+ /, ""); print >file; next }
    { sub(/[[:space:]]+$/, ""); print >>file }' "$work/h.dump"
}
terminal_screen() {  # the cursor line as in a dump, then every row
  local cursor
  cursor="$(tmx display-message -p -t kiva '#{cursor_flag} #{cursor_x},#{cursor_y}')"
  [[ "$cursor" == 1\ * ]] && echo "cursor ${cursor#1 }" || echo "cursor hidden"
  pane
}
# A double-byte character whose glyph the terminal shows narrow (an arrow, a Greek letter) is
# followed there by a blank cell that a dump does not have: blanks after narrow glyphs are left
# out on both sides.
narrow_glyphs_joined() { perl -CSD -pe 's/([^\x00-\x7F\p{EA=W}\p{EA=F}]) +/$1/g' "$@"; }
# Waits up to 20 s until the terminal shows the screen in FILE; shows the difference if not.
wait_for_headless_screen() {  # FILE WHAT
  narrow_glyphs_joined "$1" >"$work/wanted"
  for _ in $(seq 400); do
    terminal_screen | narrow_glyphs_joined >"$work/seen"
    cmp -s "$work/wanted" "$work/seen" && return 0
    sleep 0.05
  done
  diff -u --label "headless ($2)" --label "terminal ($2)" "$work/wanted" "$work/seen" >&2
  fail "the terminal's screen differs from the headless dump $2"
  return 1
}
type_step() {  # N: what step N sends through tmux
  local send="${step_sends[$1]}"
  [[ -z "$send" ]] && return
  eval "local arguments=($send)"
  if [[ "${arguments[0]}" == paste:* ]]; then
    tmx set-buffer -b pasted "${arguments[0]#paste:}"
    tmx paste-buffer -p -d -b pasted -t kiva
  elif [[ "${arguments[0]}" == raw:* ]]; then  # the bytes as they are, in one write
    tmx set-buffer -b raw "${arguments[0]#raw:}"
    tmx paste-buffer -r -d -b raw -t kiva
  else
    tmx send-keys -t kiva "${arguments[@]}"
  fi
}
expect_step() {  # N: types step N and waits for its screen
  if (($1 > 0)) && cmp -s "$work/expected.$(($1 - 1))" "$work/expected.$1"; then
    fail "'${script_keys[$1]}' changes nothing on the screen, so its end cannot be seen"
    return 1
  fi
  type_step "$1"
  wait_for_headless_screen "$work/expected.$1" "after '${script_keys[$1]}'"
}
# Types every step and waits for its screen; false at the first step that differs.
run_steps() {
  run_headless
  for ((n = 0; n < ${#script_keys[@]}; ++n)); do
    expect_step "$n" || return 1
  done
}
files_as_headless() {  # FILE...: the terminal run left the same bytes as the headless one
  for file in "$@"; do
    cmp -s "$work/h/$file" "$work/t/$file" && continue
    diff -u --label "$file (headless)" --label "$file (terminal)" <(od -An -c "$work/h/$file") \
      <(od -An -c "$work/t/$file") >&2
    fail "$file differs from the headless run's"
  done
}
