# shellcheck shell=bash
# The screen: what the terminal shows against the headless dumps, resizes, scrolls, shifts,
# bursts, escapes in files, and the end without an alternate screen.
# Sourced by run-tmux-test: each case is a function case_NAME, run in its set-up.

# start-matches-headless: the screen at start (no file: the file selector) is the headless dump of
# the same run, every row; a key ends the run with status 0 and the final screen's text stays on
# the normal screen; `stty -a` is the same before and after
case_start_matches_headless() {
  start_editor 80 25  # no file: the file selector over an empty directory
  step ""
  run_steps
  # ESC cancels the file selector: with no text open the editor ends and prints its banner.
  tmx send-keys -t kiva Escape
  check_handed_back
  [[ "$(cat "$work/status" 2>/dev/null)" == 0 ]] || fail "exit status $(cat "$work/status")"
  pane | head -n 3 | grep -q "^Kiva " || fail "the final screen's text is not on the screen"
}

# editor-start-matches-headless: the same with a text shown (TAB, kana, kanji, a wide line)
case_editor_start_matches_headless() {
  # A text with a TAB, a line too wide for the screen, half-width kana and kanji.
  {
    printf '%s\r\n' 'Kiva は日本語のテキストを編集する' $'\tタブの後' 'ｶﾀｶﾅ と ASCII'
    printf '%s\r\n' "$(printf 'wide %.0s' $(seq 30))"
  } | iconv -f UTF-8 -t CP932 >"$work/t/a.txt"
  start_editor 80 25 a.txt
  step ""
  step ESC -- Escape  # the file menu
  final_keys=q        # Q closes the unchanged text and ends the editor
  run_steps
  tmx send-keys -t kiva q
  check_handed_back
  [[ "$(cat "$work/status" 2>/dev/null)" == "$headless_status" ]] ||
    fail "exit status $(cat "$work/status"), headless $headless_status"
}

# resize-repaints: a larger window keeps the editor's screen and its function-key line where they
# were; a window smaller than the screen gets the size notice
case_resize_repaints() {
  start_session 80 25
  wait_for_text "Kiva" || fail "the banner never appeared"
  labels="$(pane | sed -n 25p)"
  [[ -n "$labels" ]] || fail "no function-key line at start"
  tmx resize-window -t kiva -x 100 -y 30
  sleep 0.5
  # The editor holds the driver's screen, which keeps its size until it is given back.
  [[ "$(pane | sed -n 25p)" == "$labels" ]] || fail "the function-key line left row 25"
  tmx resize-window -t kiva -x 70 -y 20
  wait_for_text "too small" || fail "no notice in a window smaller than the screen"
  tmx resize-window -t kiva -x 80 -y 25
  sleep 0.5
  pane | grep -qF "too small" && fail "the notice stays after the window grew again"
  tmx send-keys -t kiva Escape
  check_handed_back
}

# editor-follows-resize: a window resize while the editor waits for a key lays its pane out for
# the new size at once; while a menu is open it waits until the menu closes
case_editor_follows_resize() {
  printf 'hello\r\n' >"$work/a.txt"
  cat >"$work/run.sh" <<EOF
cd "$work"
stty -a >"$work/stty-before"
env -u KIVA_KEYS -u KIVA_SCREEN -u KIVA_DUMP "$kiva" a.txt
echo \$? >"$work/status"
stty -a >"$work/stty-after"
exec sleep 600
EOF
  start_session 80 25
  wait_for_text "A.TXT" || fail "the text never appeared"
  tmx resize-window -t kiva -x 100 -y 30
  for _ in $(seq 200); do
    pane | sed -n 30p | grep -qF "拡張" && break
    sleep 0.1
  done
  pane | sed -n 30p | grep -qF "拡張" || fail "no labels on row 30 after the window grew"
  pane | sed -n 2p | grep -qF -- "----9----" || fail "the gauge does not reach the new width"
  # Every row as a run started at that size shows it.
  cp "$work/a.txt" "$work/h/"
  editor_arguments=(a.txt) editor_screen=100x30
  step ""
  run_headless
  wait_for_headless_screen "$work/expected.0" "of a run started at 100 x 30"
  tmx send-keys -t kiva F2
  wait_for_text "環境・実行" || fail "the F2 menu did not open"
  tmx resize-window -t kiva -x 110 -y 32
  sleep 0.5
  pane | sed -n 32p | grep -qF "拡張" && fail "the layout changed while the menu was open"
  pane | grep -qF "環境・実行" || fail "the menu went away with the resize"
  tmx send-keys -t kiva Escape
  for _ in $(seq 200); do
    pane | sed -n 32p | grep -qF "拡張" && break
    sleep 0.1
  done
  pane | sed -n 32p | grep -qF "拡張" || fail "the new size was not taken after the menu closed"
  tmx resize-window -t kiva -x 80 -y 25  # as at the start, for the check of the modes
  wait_for_text "A.TXT"
  sleep 0.3
  tmx send-keys -t kiva Escape
  sleep 0.3
  tmx send-keys -t kiva q  # the file menu's Q closes the unchanged text and ends the editor
  check_handed_back
  [[ "$(cat "$work/status" 2>/dev/null)" == 0 ]] || fail "exit status $(cat "$work/status")"
}

# no-alternate-screen-end: under TERM=linux and vt100 a command's output stays readable at its
# pause, which begins a new line after it, and the end leaves the banner, not the editor's
# screen nor the DOS function-key row
case_no_alternate_screen_end() {
  # Terminals without an alternate screen: the end leaves the banner and what DOS printed, not
  # the editor's last screen nor the DOS function-key row on the bottom line.
  printf 'a line of the text\r\n' >"$drive/a.txt"
  run_kiva_in_drive a.txt
  for term in linux vt100; do
    rm -f "$work/stty-after" "$work/status"
    tmx new-session -d -x 80 -y 25 -s kiva "TERM=$term bash --noprofile --norc $work/run.sh"
    wait_for_text "a line of the text" || { fail "TERM=$term: the text is not shown"; break; }
    tmx send-keys -t kiva F2 e "echo output of the command; printf 'and no line end'" Enter
    wait_for_text "Press any key" || fail "TERM=$term: the command's pause never came"
    pane | grep -q "^output of the command$" || fail "TERM=$term: the command's output is gone at its pause"
    # The editor's new line after the output comes before the prompt.
    pane | grep -q "^and no line end$" || fail "TERM=$term: the pause's prompt is on the output's line"
    tmx send-keys -t kiva x
    wait_for_text "a line of the text" || fail "TERM=$term: the text is not shown after the command"
    tmx send-keys -t kiva Escape
    wait_for_text "ファイル操作" || fail "TERM=$term: ESC did not open the file menu"
    tmx send-keys -t kiva q
    wait_for_file "$work/stty-after" || fail "TERM=$term: the run did not end"
    pane >"$work/end-$term"
    grep -qF "Kiva  Version" "$work/end-$term" || fail "TERM=$term: the banner is not left"
    grep -qE "C1 +CU +CA" "$work/end-$term" && fail "TERM=$term: the DOS function-key row is left"
    grep -qF "a line of the text" "$work/end-$term" && fail "TERM=$term: the editor's screen is left"
    end_server
  done
}

# editor-scroll-costs-a-row: scrolling a full 80 x 25 screen by one line and by three writes a
# small part of what drawing every text row costs (prints the bytes)
case_editor_scroll_costs_a_row() {
  # Scrolling the full 80 x 25 screen by one line (the down key on the bottom row) and by
  # three (CTRL+Z) writes a small part of what drawing every text row anew costs.
  for n in $(seq 100); do
    printf 'line %03d %s\r\n' "$n" "$(printf '%s' {a..z} {A..Z} {0..9} | cut -c "1-$((60 + n % 10))")"
  done >"$work/t/a.txt"
  start_editor 80 25 a.txt
  step ""
  # One at a time: a control key drops its own repeats typed ahead.
  for _ in $(seq 21); do step DOWN -- Down; done  # to the bottom row
  step DOWN -- Down  # one line
  step C-z -- C-z    # three lines
  step C-q -- C-q
  step '"60" RET' -- 60 Enter  # every text row drawn anew
  step ESC -- Escape           # the file menu, at the end
  final_keys=q
  run_headless
  last=$((${#script_keys[@]} - 1))
  measured=(0 $((last - 4)) $((last - 3)) $((last - 1)))  # start, DOWN, C-z, "60" RET
  costs=()
  for ((n = 0; n < last; ++n)); do
    if [[ " ${measured[*]} " != *" $n "* ]]; then
      expect_step "$n" || break
      continue
    fi
    before=0  # the start: from the first byte
    ((n > 0)) && before="$(bytes_now)"
    expect_step "$n" || break
    costs+=($(($(bytes_now) - before)))
  done
  if [[ ${#costs[@]} == 4 ]]; then
    start="${costs[0]}" line="${costs[1]}" three="${costs[2]}" whole="${costs[3]}"
    echo "bytes: start $start, one line $line, three lines $three, every text row $whole"
    # Rows drawn anew still share cells with the old ones (line numbers, blanks), which are not
    # sent again.
    [[ $whole -gt 1200 ]] || fail "drawing every text row took only $whole bytes"
    ((line * 7 < whole)) || fail "one line took $line bytes, every row $whole"
    ((three * 3 < whole)) || fail "three lines took $three bytes, every row $whole"
  fi
  expect_step "$last"
  tmx send-keys -t kiva q
  check_handed_back
}

# editor-shift-matches-headless: the pane shifted sideways by one column and by many, both ways,
# through kanji cut at the shift, shows the headless run's screens, and the colours of a repaint
case_editor_shift_matches_headless() {
  # The terminal moves the cells of a horizontal shift itself (character deletes and inserts);
  # kanji that the shift cuts at the pane's left edge are blanked and drawn again. Lines of
  # 75-100 columns: the right edge shows ASCII whatever the shift, so no half glyph stands there
  # (nor at the edge of the file menu at the end).
  for n in $(seq 30); do
    printf 'x %s %s\r\n' "$(printf '漢字かなカナ%.0s' $(seq $((n % 2 + 1))))" \
      "$(printf 'w%02d ' $(seq $((15 + n % 4))))"
  done | iconv -f UTF-8 -t CP932 >"$work/t/a.txt"
  start_editor 80 25 a.txt
  step ""
  for _ in $(seq 75); do step RIGHT -- Right; done  # to the right edge, then one column a key
  step C-a -- C-a                                   # back to the line start: one shift left
  step C-f -- C-f                                   # the line end: a shift right by many
  step DOWN -- Down                                 # a shorter line: back by a few
  step DOWN -- Down
  step ESC -- Escape  # the file menu, at the end
  final_keys=q
  run_steps
  colours_as_repainted "the shifts"
  tmx send-keys -t kiva q
  check_handed_back
}

# editor-burst-matches-headless: 100 characters typed in one write and a pasted run of lines show
# the headless run's screens; the burst is drawn once (prints the bytes) and leaves the colours of
# a repaint
case_editor_burst_matches_headless() {
  # Keys that come in one write are handled before anything is drawn: 100 characters typed at
  # once (past the pane's right edge, so that the pane shifts sideways) and a paste of 20 lines
  # show the headless run's screens, and the burst is drawn once, not key by key (which sent
  # about 7.5 KB).
  for n in $(seq 30); do printf 'line %02d of the text, some words\r\n' "$n"; done >"$work/t/a.txt"
  start_editor 80 25 a.txt
  step ""
  hundred="$(printf 'x%.0s' $(seq 100))"
  step "\"$hundred\"" -- "raw:$hundred"
  pasted="" tokens=""
  for n in $(seq 20); do
    pasted+="pasted line $n"$'\n'
    tokens+="\"pasted line $n\" RET "
  done
  step "$tokens" -- "paste:$pasted"
  step ESC -- Escape  # the file menu, at the end
  final_keys=q
  run_headless
  expect_step 0
  before="$(bytes_now)"
  expect_step 1 && burst=$(($(bytes_now) - before))
  echo "bytes: 100 characters in one write ${burst:-?}"
  [[ -n "${burst:-}" ]] && ((burst > 3000)) && fail "the burst sent $burst bytes: drawn key by key"
  colours_as_repainted "the burst"
  expect_step 2
  expect_step 3
  tmx send-keys -t kiva q
  wait_for_text "はい" && tmx send-keys -t kiva y  # quit without saving
  check_handed_back
}

# file-escapes-stay-text: a file of escape sequences and control bytes is shown as glyphs: none of
# them reaches the terminal, colours and the pane title stay
case_file_escapes_stay_text() {
  # Escape sequences (title, colours, modes, queries that would answer with input, a reset)
  # and every control byte in a file are shown as glyphs: none reaches the terminal.
  {
    printf 'plain text\r\n'
    printf 'title \e]2;PWNED-TITLE\a \e]0;PWNED0\e\\ end\r\n'
    printf 'colour \e[1;5;31;42mRED \e[38;5;196mRED2 \e[?5h\e[?1049l\e(0 lq\r\n'
    printf 'queries \e[6n \e[c \e[21t \eP+q544e\e\\ \e]52;c;SGVsbG8=\a \e]10;?\a\ec\r\n'
    for byte in $(seq 1 31) 127; do
      # CR LF ends the line; ^Z would end the text
      [[ $byte == 13 || $byte == 10 || $byte == 26 ]] || printf "\\x$(printf %02x "$byte")"
    done
    printf '\r\nbare\rcr bare\nlf\r\n'
    for high in 8 9 a b c d e f; do
      for low in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do printf "\\x$high$low"; done
      printf '\r\n'
    done
    printf 'c1 \x9b31m \x9d0;x\x07 \xc2\x9b31m after\r\n'
    printf 'nul \0 ends the line\r\n'
  } >"$work/t/esc.txt"
  start_session 80 25  # for the title as tmux has it before the run
  title="$(tmx display-message -p -t kiva '#{pane_title}')"
  end_server
  start_editor 80 25 esc.txt
  step ""             # the loader's warning about the NUL, with the bell
  step ESC -- Escape  # the text
  step ESC -- Escape  # the file menu
  final_keys=q
  run_steps
  tmx pipe-pane -t kiva  # the bytes written while the file was shown
  [[ "$(tmx display-message -p -t kiva '#{pane_title}')" == "$title" ]] ||
    fail "the pane title changed to '$(tmx display-message -p -t kiva '#{pane_title}')'"
  # No sequence of the file, nor one of its control bytes that a terminal acts on.
  for sequence in $'\e]' $'\eP' $'\e[1;5;31' $'\e[?5h' $'\e[?1049l' $'\e(0' $'\e[6n' \
    $'\e[c' $'\e[21t' $'\ec' $'\e\\' $'\x05' $'\x18' $'\x7f' $'\x9b31m'; do
    LC_ALL=C grep -qaF -- "$sequence" "$work/bytes" &&
      fail "the terminal received $(printf '%q' "$sequence")"
  done
  [[ "$(LC_ALL=C tr -d -c '\000' <"$work/bytes" | wc -c)" == 0 ]] || fail "the terminal received a NUL"
  # The cells of the file's rows carry only the colours of the title, the ruler and the plain
  # row: the colour numbers, as tmux carries a colour over from cell to cell and row to row.
  tmx capture-pane -p -e -t kiva >"$work/colours"
  colours_of() {
    perl -ne 'while (/\e\[([0-9;]*)m/g) { my @p = split /;/, $1;
      while (@p) { my $x = shift @p;
        $x .= ";" . shift(@p) . ";" . shift(@p) if ($x == 38 || $x == 48) && @p >= 2;
        print "$x\n" } }' | sort -u
  }
  sed -n 1,3p "$work/colours" | colours_of >"$work/plain-colours"
  sed -n 4,14p "$work/colours" | colours_of | comm -23 - "$work/plain-colours" >"$work/other-colours"
  [[ -s "$work/other-colours" ]] &&
    fail "colours beyond the text's: $(cat -v "$work/other-colours" | tr '\n' ' ')"
  tmx send-keys -t kiva q
  check_handed_back
  [[ "$(tmx display-message -p -t kiva '#{pane_title}')" == "$title" ]] ||
    fail "the pane title is '$(tmx display-message -p -t kiva '#{pane_title}')' after the run"
}
