# shellcheck shell=bash
# Files edited and saved through the terminal.
# Sourced by run-tmux-test: each case is a function case_NAME, run in its set-up.

# edit-save-quit: a Shift-JIS file edited, saved with F1 S and F1 E: byte for byte the edit with
# CR LF and the final ^Z, its host name and permission bits kept, the old file as .BAK, nothing
# else left in the folder
case_edit_save_quit() {
  # A Shift-JIS file with a TAB, half-width kana and a final ^Z, under a host name that is not
  # upper case and with its own permission bits.
  printf '\x93\xfa\x96\x7b\x8c\xea\r\nsecond\tline\r\n\xb6\xc5 kana\r\nlast\r\n\x1a' \
    >"$drive/Notes.txt"
  chmod 640 "$drive/Notes.txt"
  cp "$drive/Notes.txt" "$work/original"
  # The edit: " +編集" at the end of line 2, then a new line "new" after it.
  printf '\x93\xfa\x96\x7b\x8c\xea\r\nsecond\tline +\x95\xd2\x8f\x57\r\nnew\r\n' >"$work/expected"
  printf '\xb6\xc5 kana\r\nlast\r\n\x1a' >>"$work/expected"
  run_kiva_in_drive Notes.txt
  start_session 80 25
  wait_for_text "[1] A:\\NOTES.TXT" || fail "the text never appeared"
  wait_for_cursor 5,2 || fail "the cursor is not on the first character"
  press Down 5,3
  press C-f 17,3  # the line end, after the TAB's 8 columns and "line"
  tmx send-keys -t kiva -l " +編集"
  wait_for_cursor 23,3 || fail "the typed text did not arrive"
  press Enter 5,4
  tmx send-keys -t kiva -l "new"
  wait_for_text "00003new" || fail "the new line did not appear"
  tmx send-keys -t kiva F1
  wait_for_text "ファイル操作" || fail "F1 did not open the file menu"
  tmx send-keys -t kiva s  # save; the text stays open
  wait_for_same_file "$work/expected" "$drive/Notes.txt" || fail "the saved file is not the edit"
  wait_for_cursor 5,2 || fail "the cursor is not back at the top after the save"
  cmp -s "$work/original" "$drive/Notes.bak" || fail "Notes.bak is not the file as it was"
  [[ "$(stat -c %a "$drive/Notes.txt")" == 640 ]] || fail "the permission bits were not kept"
  tmx send-keys -t kiva F1
  wait_for_text "ファイル操作" || fail "F1 did not open the file menu again"
  tmx send-keys -t kiva e  # save and quit: the last text closes, the editor ends
  check_handed_back
  [[ "$(cat "$work/status" 2>/dev/null)" == 0 ]] || fail "exit status $(cat "$work/status")"
  cmp "$work/expected" "$drive/Notes.txt" >&2 || fail "the file changed on the second save"
  [[ "$(ls "$drive" | sort | tr '\n' ' ')" == "Notes.bak Notes.txt " ]] ||
    fail "files left in the folder: $(ls -A "$drive" | tr '\n' ' ')"
}

# two-files-save-all: two files shown one above the other, HOME/CLR to the second, both edited and
# saved with F1 A
case_two_files_save_all() {
  printf 'first\r\n\x1a' >"$drive/a.txt"
  printf '\x82\xa0\r\n\x1a' >"$drive/b.txt"  # あ
  run_kiva_in_drive a.txt b.txt
  start_session 80 25
  wait_for_text "[2] A:\\B.TXT" || fail "the second text never appeared"
  pane | sed -n 1p | grep -qF "[1] A:\\A.TXT" || fail "the first text is not on top"
  wait_for_cursor 5,2 || fail "the cursor is not in the first text"
  tmx send-keys -t kiva -l "1:"
  wait_for_cursor 7,2 || fail "the typed text did not arrive"
  press Home 5,14  # HOME/CLR: the other text, in the lower pane
  tmx send-keys -t kiva -l "2:"
  wait_for_cursor 7,14 || fail "the typed text did not arrive in the second text"
  tmx send-keys -t kiva F1
  wait_for_text "ファイル操作" || fail "F1 did not open the file menu"
  tmx send-keys -t kiva a  # save both and quit
  check_handed_back
  [[ "$(cat "$work/status" 2>/dev/null)" == 0 ]] || fail "exit status $(cat "$work/status")"
  cmp "$drive/a.txt" <(printf '1:first\r\n\x1a') >&2 || fail "a.txt is not the edit"
  cmp "$drive/b.txt" <(printf '2:\x82\xa0\r\n\x1a') >&2 || fail "b.txt is not the edit"
}

# selector-opens-a-listed-file: no file named: the selector lists the folder, a file with a long
# host name picked by its alias, edited and saved under its name
case_selector_opens_a_listed_file() {
  mkdir "$drive/SUB"
  printf 'text\r\n\x1a' >"$drive/Long name.txt"
  run_kiva_in_drive
  start_session 80 25
  wait_for_text "ファイル名入力" || fail "the file selector did not open"
  wait_for_text "A:\\" || fail "the input line does not show the current directory"
  tmx send-keys -t kiva Enter  # the directory's listing
  wait_for_text "2: LONG~766.TXT" || fail "the listing does not show the file by its alias"
  pane | grep -qF "1: SUB\\" || fail "the directory is not listed first"
  listed="$(tmx capture-pane -e -p -t kiva | grep -F "LONG~766.TXT")"
  tmx send-keys -t kiva Down
  for _ in $(seq 200); do
    [[ "$(tmx capture-pane -e -p -t kiva | grep -F "LONG~766.TXT")" != "$listed" ]] && break
    sleep 0.1
  done
  tmx send-keys -t kiva Enter
  wait_for_text "[1] A:\\LONG~766.TXT" || fail "the listed file was not opened"
  wait_for_cursor 5,2 || fail "the cursor is not on the first character"
  tmx send-keys -t kiva -l "x"
  wait_for_cursor 6,2 || fail "the typed text did not arrive"
  tmx send-keys -t kiva F1
  wait_for_text "ファイル操作" || fail "F1 did not open the file menu"
  tmx send-keys -t kiva e
  check_handed_back
  [[ "$(cat "$work/status" 2>/dev/null)" == 0 ]] || fail "exit status $(cat "$work/status")"
  cmp "$drive/Long name.txt" <(printf 'xtext\r\n\x1a') >&2 ||
    fail "the file was not saved under its host name"
}
