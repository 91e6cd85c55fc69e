# shellcheck shell=bash
# The session: signals, job control and child programs hand the terminal back and take it again.
# Sourced by run-tmux-test: each case is a function case_NAME, run in its set-up.

# signal-restores: SIGTERM and SIGHUP end the run with the terminal handed back
case_signal_restores() {
  for signal in TERM HUP; do
    rm -f "$work/stty-after" "$work/status"
    start_session 80 25
    wait_for_text "Kiva" || fail "the banner never appeared"
    pid="$(kiva_pid)"
    [[ -n "$pid" ]] || { fail "no kiva process"; break; }
    kill -s "$signal" "$pid"
    check_handed_back
    end_server
  done
}

# children-hand-back-the-terminal: a command of the F2 menu finds the terminal's modes as the run
# found them; after it and after F10 the editor repaints and has its modes again
case_children_hand_back_the_terminal() {
  # A command of the F2 menu finds the terminal's modes as the run found them; the editor has
  # its own again after the command and after the F10 program, and the run leaves them as
  # found.
  printf 'text\r\n' >"$work/t/a.txt"
  start_editor 80 25 a.txt
  step ""
  step ESC -- Escape  # the file menu, at the end
  final_keys=q
  run_headless
  expect_step 0
  pane_modes >"$work/stty-editor"
  run_command "stty -a >stty-child"
  wait_for_text "Press any key" || fail "the command's pause never came"
  diff -u "$work/stty-before" "$work/t/stty-child" >&2 || fail "the command found other modes"
  tmx send-keys -t kiva x
  wait_for_headless_screen "$work/expected.0" "after the command"
  pane_modes | diff -u "$work/stty-editor" - >&2 || fail "other modes after the command"
  tmx send-keys -t kiva F10
  wait_for_text "操作キー一覧" || fail "F10 did not show the key reference"
  tmx send-keys -t kiva q
  wait_for_headless_screen "$work/expected.0" "after F10"
  pane_modes | diff -u "$work/stty-editor" - >&2 || fail "other modes after F10"
  # A command that turns on mouse reports, focus events, application keys, origin mode, a
  # scroll region, insert mode, no wrap at the margin, reverse screen and the line-drawing
  # character set (as a binary file shown with cat may): the editor takes them all off when it
  # takes the terminal back.
  cat >"$work/t/modes.sh" <<'SH'
printf '\033[?1000h\033[?1002h\033[?1006h\033[?1004h\033[?1h\033=\033[?6h\033[3;10r'
printf '\033[4h\033[?7l\033[?5h\033(0\033)0\016'
echo set >modes-set
for _ in $(seq 100); do [ -e modes-seen ] && break; sleep 0.1; done
SH
  run_command "sh modes.sh"
  wait_for_file "$work/t/modes-set" || fail "the second command did not run"
  sleep 0.2
  [[ "$(terminal_modes)" == "101010 11 1" ]] || fail "the command did not set the modes: $(terminal_modes)"
  touch "$work/t/modes-seen"
  wait_for_text "Press any key" || fail "the second command's pause never came"
  tmx send-keys -t kiva x
  wait_for_headless_screen "$work/expected.0" "after the command that set modes"
  [[ "$(terminal_modes)" == "$MODES_OFF" ]] || fail "modes left on after the command: $(terminal_modes)"
  [[ "$(tmx display-message -p -t kiva '#{scroll_region_upper},#{scroll_region_lower}')" == 0,24 ]] ||
    fail "the command's scroll region stays"
  [[ "$(tmx display-message -p -t kiva '#{insert_flag}#{wrap_flag}')" == 01 ]] ||
    fail "the command's insert mode or margin stays"
  expect_step 1
  tmx send-keys -t kiva q
  check_handed_back
}

# job-control: SIGTSTP and SIGTTIN hand the terminal back as at the end and stop; SIGCONT takes it
# again, repaints and follows a size change made while stopped; after SIGSTOP, a SIGCONT from
# outside in the background draws nothing and stops again, the shell's SIGCONT takes the terminal
# back; CTRL+Z stays an editor key
case_job_control() {
  # A small job-control shell in perl runs the editor as its foreground job: on a stop it takes
  # the terminal and waits for $work/continue, then gives it back and sends SIGCONT. It changes
  # no mode, so the modes seen while stopped are the editor's doing alone; only after a SIGSTOP,
  # which the editor cannot see, it sets its own modes again, as an interactive shell does.
  for n in 1 2 3 4 5; do printf 'line %d\r\n' "$n"; done >"$work/t/a.txt"
  cat >"$work/shell.pl" <<'PERL'
use strict;
use POSIX qw(:sys_wait_h :termios_h :signal_h setpgid tcsetpgrp getpgrp);
my ($work, @command) = @ARGV;
my $modes = POSIX::Termios->new;
$modes->getattr(0);
$SIG{$_} = 'IGNORE' for qw(TTOU TTIN TSTP);
my $pid = fork();
if ($pid == 0) {
setpgid(0, 0);
tcsetpgrp(0, $$);
$SIG{$_} = 'DEFAULT' for qw(TTOU TTIN TSTP);
exec @command or exit 127;
}
setpgid($pid, $pid);
tcsetpgrp(0, $pid);
my $stops = 0;
for (;;) {
waitpid($pid, WUNTRACED) == $pid or exit 1;
my $status = ${^CHILD_ERROR_NATIVE};  # $? does not tell a stop
exit(WIFEXITED($status) ? WEXITSTATUS($status) : 1) unless WIFSTOPPED($status);
tcsetpgrp(0, getpgrp());
$modes->setattr(0, TCSANOW) if WSTOPSIG($status) == SIGSTOP;
$stops++;
print "shell: job stopped ($stops)\n";
if (open(my $note, '>', "$work/stopped.$stops")) { close($note); }
select(undef, undef, undef, 0.05) until -e "$work/continue";
unlink "$work/continue";
tcsetpgrp(0, $pid);
kill 'CONT', -$pid;
}
PERL
  cat >"$work/run.sh" <<EOF
cd "$work/t"
stty -a >"$work/stty-before"
env -u KIVA_KEYS -u KIVA_SCREEN -u KIVA_DUMP -u KIVA_DRIVES perl "$work/shell.pl" "$work" "$kiva" a.txt
echo \$? >"$work/status"
stty -a >"$work/stty-after"
exec sleep 600
EOF
  cp -a "$work/t/." "$work/h/"
  editor_arguments=(a.txt) editor_screen=80x25
  step ""
  step DOWN -- Down
  run_headless
  start_session 80 25
  wait_for_headless_screen "$work/expected.0" "at the start"
  pane_modes >"$work/stty-editor"
  shell_pid="$(kiva_pid)"  # the perl shell, whose child is the editor
  pid="$(pgrep -P "$shell_pid" | head -n 1)"
  [[ -n "$pid" ]] || fail "no kiva process"
  wait_for_file_made() {
    for _ in $(seq 200); do
      [[ -e "$1" ]] && return 0
      sleep 0.1
    done
    return 1
  }
  stops=0
  for signal in TSTP TTIN; do
    kill -s "$signal" "$pid"
    stops=$((stops + 1))
    wait_for_file_made "$work/stopped.$stops" || { fail "SIG$signal did not stop the editor"; break; }
    wait_for_text "shell: job stopped ($stops)" || fail "after SIG$signal the shell's text is not shown"
    [[ "$(tmx display-message -p -t kiva '#{alternate_on}')" == 0 ]] ||
      fail "after SIG$signal the alternate screen is still on"
    [[ "$(tmx display-message -p -t kiva '#{cursor_flag}')" == 1 ]] ||
      fail "after SIG$signal the cursor stays hidden"
    pane_modes | diff -u "$work/stty-before" - >&2 || fail "after SIG$signal the modes are not as found"
    pane | grep -qF "[1] A:\\A.TXT" && fail "after SIG$signal the editor's screen is still shown"
    touch "$work/continue"
    wait_for_headless_screen "$work/expected.0" "after SIGCONT (SIG$signal)" || break
    pane_modes | diff -u "$work/stty-editor" - >&2 || fail "after SIGCONT the editor's modes are not back"
  done
  # A window resized while the editor is stopped: it lays out for the new size on SIGCONT.
  kill -s TSTP "$pid"
  wait_for_file_made "$work/stopped.3" || fail "the third stop did not happen"
  tmx resize-window -t kiva -x 100 -y 30
  sleep 0.3
  touch "$work/continue"
  for _ in $(seq 200); do
    pane | sed -n 30p | grep -qF "拡張" && break
    sleep 0.1
  done
  pane | sed -n 30p | grep -qF "拡張" || fail "the new window size was not taken after SIGCONT"
  tmx resize-window -t kiva -x 80 -y 25
  wait_for_headless_screen "$work/expected.0" "back at 80 x 25"
  # A stop from outside that no handler sees (SIGSTOP), then a continue from outside while the
  # shell holds the terminal: the editor draws nothing in the background and stops again until
  # the shell brings it back, when it takes the terminal with its modes and repaints.
  kiva_state() { awk '{ print $3 }' "/proc/$pid/stat"; }
  kill -s STOP "$pid"
  wait_for_file_made "$work/stopped.4" || fail "SIGSTOP did not stop the editor"
  wait_for_text "shell: job stopped (4)" || fail "after SIGSTOP the shell's text is not shown"
  kill -s CONT "$pid"
  sleep 0.5
  [[ "$(kiva_state)" == T ]] || fail "continued in the background, the editor runs on ($(kiva_state))"
  pane | grep -qF "shell: job stopped (4)" || fail "continued in the background, the editor drew"
  touch "$work/continue"
  wait_for_headless_screen "$work/expected.0" "after SIGCONT in the foreground (SIGSTOP)"
  pane_modes | diff -u "$work/stty-editor" - >&2 || fail "after SIGSTOP the editor's modes are not back"
  sleep 0.3
  [[ -e "$work/stopped.5" || "$(kiva_state)" == T ]] && fail "the editor stopped again in the foreground"
  # Keys reach the editor raw: DOWN moves the cursor, CTRL+Z is an editor key and stops nothing.
  tmx send-keys -t kiva Down
  wait_for_headless_screen "$work/expected.1" "after DOWN"
  tmx send-keys -t kiva C-z
  sleep 0.5
  [[ -e "$work/stopped.5" ]] && { fail "CTRL+Z stopped the editor"; touch "$work/continue"; }
  tmx send-keys -t kiva Escape
  wait_for_text "ファイル操作" || fail "ESC did not open the file menu"
  tmx send-keys -t kiva q
  check_handed_back
  [[ "$(cat "$work/status" 2>/dev/null)" == 0 ]] || fail "exit status $(cat "$work/status")"
}

# a-stopped-child-stops-a-script: the editor run by a script (whose shell has no job control)
# from an interactive shell: a child that stops by itself stops the whole job, the script too,
# else the shell would wait for the script, and the script for the stopped editor, for ever
case_a_stopped_child_stops_a_script() {
  printf 'text\r\n' >"$work/t/a.txt"
  printf '%s a.txt\necho "script status $?"\n' "$kiva" >"$work/t/edit.sh"
  tmx new-session -d -x 80 -y 25 -s kiva \
    "cd '$work/t' && env -u KIVA_KEYS -u KIVA_SCREEN -u KIVA_DUMP -u KIVA_DRIVES TERM=tmux-256color PS1='shell$ ' bash --noprofile --norc -i"
  tmx set-option -g escape-time 10 >/dev/null
  wait_for_text 'shell$' || fail "the shell did not start"
  tmx send-keys -t kiva -l "sh edit.sh"
  tmx send-keys -t kiva Enter
  wait_for_text '[1] A:\A.TXT' || { fail "the editor did not start"; return; }
  run_command 'kill -STOP $$; touch continued'
  wait_for_text "Stopped" || { fail "the shell did not get the terminal back"; return; }
  tmx send-keys -t kiva -l "fg"
  tmx send-keys -t kiva Enter
  wait_for_text "Press any key" || fail "the command's pause never came"
  [[ -e "$work/t/continued" ]] || fail "fg did not continue the child"
  tmx send-keys -t kiva y
  wait_for_text "00001text" || fail "the editor did not come back with its text"
  tmx send-keys -t kiva Escape
  wait_for_text "ファイル操作" || fail "ESC did not open the file menu"
  tmx send-keys -t kiva q
  wait_for_text "script status 0" || fail "the script did not go on after the editor"
}

# a-stopped-child-stops-the-editor: a child of F2 E that stops by itself (kill -STOP, or a stop
# signal sent to it alone) stops the editor too, so that the shell gets its terminal back; fg
# continues both, and the editor comes back after the child with its text; so does CTRL+Z typed
# while a command runs, and CTRL+C ends the command alone
case_a_stopped_child_stops_the_editor() {
  printf 'text\r\n' >"$work/t/a.txt"
  # An interactive shell, which has job control, runs the editor as its foreground job.
  tmx new-session -d -x 80 -y 25 -s kiva \
    "cd '$work/t' && env -u KIVA_KEYS -u KIVA_SCREEN -u KIVA_DUMP -u KIVA_DRIVES TERM=tmux-256color PS1='shell$ ' bash --noprofile --norc -i"
  tmx set-option -g escape-time 10 >/dev/null
  wait_for_text 'shell$' || fail "the shell did not start"
  tmx send-keys -t kiva -l "$kiva a.txt"
  tmx send-keys -t kiva Enter
  wait_for_text '[1] A:\A.TXT' || { fail "the editor did not start"; return; }
  tmx send-keys -t kiva x
  run_command 'kill -STOP $$; touch continued'
  wait_for_text "Stopped" || { fail "the shell did not get the terminal back"; return; }
  [[ -e "$work/t/continued" ]] && fail "the child went on while stopped"
  tmx send-keys -t kiva -l "fg"
  tmx send-keys -t kiva Enter
  wait_for_text "Press any key" || fail "the command's pause never came"
  [[ -e "$work/t/continued" ]] || fail "fg did not continue the child"
  tmx send-keys -t kiva y
  wait_for_text "00001xtext" || fail "the editor did not come back with its text"
  # The shell's screen keeps what came before: the texts of each turn are counted.
  wait_for_count() {  # TEXT N
    for _ in $(seq 200); do
      (($(tmx capture-pane -p -t kiva -S -200 | grep -cF -- "$1") >= $2)) && return 0
      sleep 0.1
    done
    return 1
  }
  # The command has the terminal once the editor has left its screen: a key typed before is
  # the editor's.
  wait_for_child() {
    for _ in $(seq 200); do
      [[ "$(tmx display-message -p -t kiva '#{alternate_on}')" == 0 ]] && return 0
      sleep 0.1
    done
    return 1
  }
  # CTRL+Z typed while a command runs stops the whole job, the editor with it; fg goes on.
  run_command 'sleep 1; touch slept'
  wait_for_child || fail "the second command did not get the terminal"
  tmx send-keys -t kiva C-z
  wait_for_count "Stopped" 2 || fail "CTRL+Z did not give the shell its terminal back"
  tmx send-keys -t kiva -l "fg"
  tmx send-keys -t kiva Enter
  wait_for_count "Press any key" 2 || fail "the second command's pause never came"
  [[ -e "$work/t/slept" ]] || fail "after fg the command did not go on"
  tmx send-keys -t kiva y
  wait_for_text "00001xtext" || fail "after CTRL+Z the editor did not come back with its text"
  # CTRL+C typed while a command runs ends the command alone.
  run_command 'sleep 30; touch late'
  wait_for_child || fail "the third command did not get the terminal"
  tmx send-keys -t kiva C-c
  wait_for_count "Press any key" 3 || fail "after CTRL+C the command's pause never came"
  [[ -e "$work/t/late" ]] && fail "CTRL+C did not end the command"
  tmx send-keys -t kiva y
  wait_for_text "00001xtext" || fail "after CTRL+C the editor did not come back with its text"
  tmx send-keys -t kiva Escape
  wait_for_text "ファイル操作" || fail "ESC did not open the file menu"
  tmx send-keys -t kiva e
  wait_for_text "Kiva  Version" || fail "the editor did not end"
  tmx send-keys -t kiva -l "echo \$? >'$work/status'"
  tmx send-keys -t kiva Enter
  wait_for_file "$work/status" || fail "the shell did not take the command after the editor"
  [[ "$(cat "$work/status")" == 0 ]] || fail "exit status $(cat "$work/status")"
  [[ "$(head -c 5 "$work/t/a.txt")" == xtext ]] || fail "the text was not saved: $(cat -A "$work/t/a.txt")"
}

# keys-after-a-pause-arrive: the key that answers a command's pause goes, and only it: the keys
# typed with it in one write (after a letter, an arrow, a kanji or a mouse report) reach the
# editor, as headless
case_keys_after_a_pause_arrive() {
  printf 'top\r\n' >"$work/t/a.txt"
  start_editor 80 25 a.txt
  step ""
  step 'F2 E "echo round1" RET' -- F2 E "echo round1" Enter
  step 'x "abc" DOWN "d"' -- raw:$'xabc\e[Bd'
  step 'F2 E HOME "echo round2" RET' -- F2 E Home "echo round2" Enter
  step 'UP "ef" RET' -- raw:$'\e[Aef\r'
  step 'F2 E HOME "echo round3" RET' -- F2 E Home "echo round3" Enter
  step '"あ" "gh"' -- raw:'あgh'
  step 'F2 E HOME "echo round4" RET' -- F2 E Home "echo round4" Enter
  step 'x "ij"' -- raw:$'\e[M !!ij'  # a click answers (headless: x)
  step F1 -- F1
  final_keys=E  # save and end
  run_headless
  expect_step 0
  for n in 1 2 3 4; do
    type_step $((2 * n - 1))
    local paused=""
    for _ in $(seq 200); do
      # The output, the editor's new line after it, then the prompt.
      [[ "$(pane | grep -A2 "^round$n\$" | sed -n 2,3p | paste -sd '|')" == "|Press any key"* ]] &&
        { paused=1; break; }
      sleep 0.1
    done
    [[ -n "$paused" ]] || { fail "the pause after round $n never came"; break; }
    expect_step $((2 * n)) || break
  done
  expect_step 9
  tmx send-keys -t kiva E
  check_handed_back
  files_as_headless a.txt
}
