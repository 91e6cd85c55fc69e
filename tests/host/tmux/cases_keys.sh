# shellcheck shell=bash
# The keys: what the terminal sends reaches the machine as the PC-98 keys, in bursts and while
# a text loads; the menus they open.
# Sourced by run-tmux-test: each case is a function case_NAME, run in its set-up.

# keys-arrive: keys typed through tmux (after the program asked for extended keys) reach the
# machine as the right PC-98 keys (needs KEY-PROBE)
case_keys_arrive() {
  cat >"$work/run.sh" <<EOF
stty -a >"$work/stty-before"
"$probe" "$work/keys-seen"
echo \$? >"$work/status"
stty -a >"$work/stty-after"
exec sleep 600
EOF
  start_session 80 25
  wait_for_file "$work/keys-seen" || fail "the probe did not start"
  sleep 0.2
  # What tmux is told to type and the events expected, as the probe writes them: key,
  # modifiers, character, pasted (keys: 0 a character, 5 F5, 15 Up, 21 ESC, 24 RETURN;
  # modifiers: 01 SHIFT, 08 GRPH, 10 CTRL).
  expected=()
  type_keys() {  # EXPECTED-LINES... -- SEND-KEYS-ARGUMENTS...
    while [[ $1 != -- ]]; do
      expected+=("$1")
      shift
    done
    shift
    tmx send-keys -t kiva "$@"
    sleep 0.1
  }
  type_keys "24 01 0000 0" -- S-Enter
  type_keys "15 08 0000 0" -- M-Up
  type_keys "5 01 0000 0" -- S-F5
  type_keys "0 10 0000 0" -- C-@
  type_keys "0 11 0001 0" -- C-S-a
  type_keys "0 08 0061 0" -- M-a
  type_keys "0 00 82a0 0" -- -l "あ"
  tmx set-buffer -b pasted "ab"$'\n'"あ"
  expected+=("0 00 0061 1" "0 00 0062 1" "24 00 0000 1" "0 00 82a0 1")
  tmx paste-buffer -p -b pasted -t kiva
  sleep 0.1
  type_keys "21 00 0000 0" -- Escape
  sleep 0.2
  tmx send-keys -t kiva q
  check_handed_back
  printf '%s\n' ready "${expected[@]}" >"$work/keys-expected"
  diff -u "$work/keys-expected" "$work/keys-seen" >&2 || fail "the keys arrived differently"
}

# editor-keys-take-effect: S-Enter, M-Up, S-F5, C-@, C-S-a and a bracketed paste do in the editor
# what the keys of those names do in a key script: the same screens after each key and the same
# saved files
case_editor_keys_take_effect() {
  # Each key through tmux does in the editor what the key of the same name does in a key script;
  # the screens after each key and the saved files are the headless run's.
  printf 'one\r\ntwo\r\nfox 1\r\nfox 2\r\n' >"$work/t/a.txt"
  printf 'bee\r\n' >"$work/t/b.txt"
  start_editor 80 25 a.txt b.txt  # split, a.txt on top
  step ""                         # the editor has asked for extended keys and pastes
  step C-@ -- C-@                 # the key recorder starts: its mark on the function-key line
  step C-S-a -- C-S-a             # CTRL+SHIFT+A types 01h, where CTRL+A would move the cursor
  step S-RET -- S-Enter           # the line becomes a continued one: joined to the next on saving
  step C-@ -- C-@                 # the recorder stops
  step F3 -- F3
  step F -- F                     # forward search: the input
  step '"fox" RET' -- fox Enter   # the first "fox", on line 3
  step F5 -- F5                   # the next one, on line 4
  step S-F5 -- S-F5               # backward: line 3 again
  step '"<"' -- '<'               # where the search stopped
  step G-UP -- M-Up               # GRPH+UP moves the split line up
  step C-B -- C-b                 # the last line
  step '"p1" RET "p2"' -- paste:$'p1\np2'  # a paste of two lines becomes two lines
  step F1 -- F1
  final_keys=A  # save all: both texts saved and closed; the editor ends
  run_headless
  expect_step 0
  mode_switches() { LC_ALL=C grep -ao -e $'\e\[>4;[0-9]m' -e $'\e\[?2004[hl]' "$work/bytes"; }
  [[ "$(mode_switches)" == $'\e[>4;2m\n\e[?2004h' ]] ||
    fail "the editor did not ask for modified keys and bracketed pastes"
  for ((n = 1; n < ${#script_keys[@]}; ++n)); do
    expect_step "$n" || break
  done
  tmx send-keys -t kiva A
  check_handed_back
  for _ in $(seq 80); do  # the last bytes may still be on their way to the file
    [[ "$(mode_switches | tail -n 2)" == $'\e[>4;0m\n\e[?2004l' ]] && break
    sleep 0.05
  done
  [[ "$(mode_switches | tail -n 2)" == $'\e[>4;0m\n\e[?2004l' ]] ||
    fail "the editor did not switch modified keys and bracketed pastes off at the end"
  files_as_headless a.txt b.txt
  expected_a=$'\x01onetwo\r\n<fox 1\r\nfox 2\r\np1\r\np2\x1a'
  [[ "$(od -An -c "$work/t/a.txt")" == "$(printf '%s' "$expected_a" | od -An -c)" ]] ||
    fail "a.txt does not hold the keys' effects: $(od -An -c "$work/t/a.txt")"
}

# typed-bursts-arrive: text with BS, lines without paste markers, identical RETs and cursor keys
# and terminal replies among keys, each in one write while the editor waits, do what the same keys
# do headless
case_typed_bursts_arrive() {
  # Keys that reach the editor in one write while it waits (a fast typist, a paste without
  # markers, a macro tool, a slow link) all take effect, identical ones too.
  printf 'top\r\n' >"$work/t/a.txt"
  start_editor 80 25 a.txt
  step ""
  step '"ab" BS "cd"' -- raw:$'ab\x7fcd'
  step '" wxyz" BS BS BS' -- raw:$' wxyz\x7f\x7f\x7f'
  step 'RET "one" RET RET "two"' -- raw:$'\rone\r\rtwo'
  step 'RET RET RET RET RET' -- raw:$'\r\r\r\r\r'
  ups="" up_keys=""
  for _ in $(seq 6); do ups+=$'\e[A' up_keys+=" UP"; done
  step "$up_keys" -- "raw:$ups"
  step 'DOWN DOWN' -- raw:$'\e[B\e[B'
  step '"!"' -- '!'
  # Reports and replies among typed keys: only the keys are typed.
  step '"m" "o"' -- raw:$'\e[M !!m\e[<0;3;4M\e]11;rgb:0000/0000/0000\a\eP1+r544e\e\\\e[5;9Ro'
  # An X10 report whose coordinates read as UTF-8 is still three bytes; a report with a
  # sub-parameter is no F3.
  step '"x" UP "cd"' -- raw:$'x\e[M!\xd4\x83\e[Acd\e[1;2:3R'
  step F1 -- F1
  final_keys=E  # save and end
  run_steps
  tmx send-keys -t kiva E
  check_handed_back
  files_as_headless a.txt
}

# long-write-arrives: one key 5000 times in one write, more than the terminal's input holds, moves
# the cursor 5000 characters, as headless
case_long_write_arrives() {
  # The input takes 4 KB: the rest of the write comes in while the editor works through the first
  # part. It arrived while the editor waited, so it is typed keys, not a held key's repeats.
  perl -e 'printf "%s\r\n", "x" x 98 for 1 .. 60' >"$work/t/a.txt"
  start_editor 80 25 a.txt
  local moves="" move_keys=""
  for _ in $(seq 5000); do moves+=$'\x04' move_keys+=" C-d"; done
  step ""
  step "$move_keys" -- "raw:$moves"
  step '"!"' -- '!'
  step F1 -- F1
  final_keys=E  # save and end
  run_steps
  tmx send-keys -t kiva E
  check_handed_back
  files_as_headless a.txt
}

# keys-typed-while-loading: keys in the input in one write as a large text starts loading all take
# effect after the load: the headless run's screen and file
case_keys_typed_while_loading() {
  # Text, BS, RET and cursor keys typed as the program starts on a text of 20,000 lines: none
  # is lost to the load's ESC check, each does what it does typed after the load.
  write_large_text big.txt
  typed_ahead=$'abc\x7f\rxyz\e[B\e[B!'
  start_editor 80 25 big.txt
  step '"abc" BS RET "xyz" DOWN DOWN "!"'
  step F1 -- F1
  final_keys=E  # save and end
  run_steps
  tmx send-keys -t kiva E
  check_handed_back
  files_as_headless big.txt
  [[ -e "$work/input-late" ]] && fail "the keys were not in the input when the program started"
}

# held-key-stops-at-once: a cursor key's repeats in the input as a large text starts loading move
# one line
case_held_key_stops_at_once() {
  # A held DOWN's repeats that piled up while the editor was busy (here loading a text) move
  # one line: the flush after the first drops the rest.
  write_large_text big.txt
  typed_ahead="$(printf '\e[B%.0s' $(seq 30))"
  start_editor 80 25 big.txt
  step 'DOWN'
  step '"!"' -- '!'
  run_steps
  [[ -e "$work/input-late" ]] && fail "the keys were not in the input when the program started"
}

# esc-while-loading-aborts: ESC among them stops the load with its notice; the keys before it go
# with it
case_esc_while_loading_aborts() {
  # ESC waiting behind 30 keys as the load begins: the load stops soon (not 30 lines later),
  # with its notice, and the keys before the ESC do nothing. A lone ESC ends the input; no
  # delay is waited for it, since the load is over in less than the usual 100 ms.
  write_large_text big.txt
  typed_ahead="$(printf 'abc%.0s' $(seq 10))"$'\e'
  editor_environment=ESCDELAY=0
  start_editor 80 25 big.txt
  wait_for_text "ファイルの読み込みを中断しました" || fail "no notice of the aborted load"
  tmx send-keys -t kiva Escape
  wait_for_text "00001 a line" || fail "the text is not shown after the notice"
  pane | grep -q "abc" && fail "keys typed before the ESC took effect"
  pane | grep -q "00020 a line" && fail "the load went on after the ESC"
  [[ -e "$work/input-late" ]] && fail "the keys were not in the input when the program started"
}

# menus-open-and-close: F1, then RIGHT to F2 and F3 and LEFT back, ESC closes and restores the
# screen; F3 closes by its own key; ESC opens F1, Q quits
case_menus_open_and_close() {
  printf 'hello\r\n\x1a' >"$drive/a.txt"
  run_kiva_in_drive a.txt
  start_session 80 25
  wait_for_text "[1] A:\\A.TXT" || fail "the text never appeared"
  wait_for_cursor 5,2
  pane >"$work/screen-before"
  tmx send-keys -t kiva F1
  wait_for_text "ファイル操作" || fail "F1 did not open the file menu"
  pane | grep -qF "N 新しいファイルのロード" || fail "the file menu lacks its last item"
  pane | sed -n 25p | grep -qF "拡張" && fail "the function-key line still shows the main labels"
  tmx send-keys -t kiva Right  # the menu to the right: F2
  wait_for_text "環境・実行" || fail "RIGHT did not go to the F2 menu"
  pane | grep -qF "ファイル操作" && fail "the file menu stayed open beside the F2 menu"
  pane | grep -qF "E ＤＯＳコマンドの実行" || fail "the F2 menu lacks its last item"
  tmx send-keys -t kiva Right
  wait_for_text "検索・置換・移動" || fail "RIGHT did not go to the F3 menu"
  tmx send-keys -t kiva Left
  wait_for_text "環境・実行" || fail "LEFT did not go back to the F2 menu"
  tmx send-keys -t kiva Escape
  wait_for_screen "$work/screen-before" || fail "ESC did not close the menu and restore the screen"
  tmx send-keys -t kiva F3
  wait_for_text "検索・置換・移動" || fail "F3 did not open the search menu"
  tmx send-keys -t kiva F3  # the menu's own key closes it
  wait_for_screen "$work/screen-before" || fail "F3 did not close its menu"
  tmx send-keys -t kiva Escape  # ESC in the text opens the file menu
  wait_for_text "ファイル操作" || fail "ESC did not open the file menu"
  tmx send-keys -t kiva q  # the unchanged text closes without a question
  check_handed_back
  [[ "$(cat "$work/status" 2>/dev/null)" == 0 ]] || fail "exit status $(cat "$work/status")"
  cmp "$drive/a.txt" <(printf 'hello\r\n\x1a') >&2 || fail "a.txt changed"
}
