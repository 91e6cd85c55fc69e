// HELP.COM, the extension program that Kiva runs for F10 (and HELP): a reference of the editor's
// keys and menus, shown page by page on the terminal the editor hands over. After each page it
// waits for one key; after the last one it ends, and the editor takes the terminal back.
//
// Without a terminal on standard input (a headless run gives children /dev/null) it prints the
// whole reference and ends at once, so it never waits for a key that cannot come.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Sections start with a line in 【】; a page break is placed before a section that does not fit.
// Key names stand in the first 24 columns, so the descriptions line up. The keys are named as
// on the PC-98; the first section names the terminal keys that stand for them.
constexpr std::string_view REFERENCE[] = {
    "Kiva 操作キー一覧",
    "",
    "【端末のキー】 PC-98 のキーは端末 (PC のキーボード) では次のキーです",
    "  End                   HELP (行末へではなく，F10 と同じ)",
    "  Home                  HOME/CLR",
    "  PageDown / PageUp     ROLL UP / ROLL DOWN",
    "  Insert / Delete       INS / DEL",
    "  Backspace / Enter     BS / RETURN",
    "  Alt                   GRPH",
    "  F11, key              SHIFT+key (F11 RETURN で SHIFT+RETURN)",
    "  F12, key              CTRL+SHIFT+key (F12 A で CTRL+SHIFT+A)",
    "  Ctrl+Space / Ctrl+6   CTRL+@ / CTRL+^",
    "",
    "【ファンクションキー】",
    "  F1                    ファイル操作メニュー",
    "  F2                    環境・実行メニュー",
    "  F3                    検索・置換・移動メニュー",
    "  F4 / SHIFT+F4         画面を上下 / 左右に分割，分割の解除",
    "  F5 / SHIFT+F5         前方 / 後方へ再検索",
    "  F6                    行範囲の指定を開始 (もう一度 F6 で取り消し)",
    "  F7                    範囲 (指定がなければカーソル行) の切り取り",
    "  F8                    範囲 (指定がなければカーソル行) の複写",
    "  F9                    切り取り・複写した行をカーソル行の前に貼り込み",
    "  F10 / HELP (End)      拡張プログラム (この一覧) の実行",
    "  ESC                   ファイル操作メニュー",
    "  HOME/CLR (Home)       もう一方のテキストへ切り替え",
    "  CTRL+SHIFT+key        キーのコードを文字としてそのまま入力",
    "",
    "【カーソル移動】",
    "  UP / CTRL+E           上の行へ",
    "  DOWN / CTRL+X         下の行へ",
    "  LEFT / CTRL+S         左へ",
    "  RIGHT / CTRL+D        右へ",
    "  SHIFT+LEFT / CTRL+A   行頭へ",
    "  SHIFT+RIGHT / CTRL+F  行末へ",
    "  SHIFT+UP / CTRL+W     3 行前へスクロール",
    "  SHIFT+DOWN / CTRL+Z   3 行後へスクロール",
    "  ROLL DOWN / CTRL+R    半画面前へ",
    "  ROLL UP / CTRL+C      半画面後へ",
    "  CTRL+T                最初の行へ",
    "  CTRL+B                最後の行へ",
    "  CTRL+Q                行番号を指定して移動",
    "  CTRL+^                カーソル行をマーク",
    "  CTRL+J                マークした行へ (元の行がマークになる)",
    "  TAB                   上書きモードでは次のタブ位置へ",
    "  GRPH+UP/DOWN          上下に分けた画面の分割線を上 / 下へ",
    "  GRPH+LEFT/RIGHT       左右に分けた画面の分割線を左 / 右へ",
    "",
    "【編集】",
    "  RETURN / CTRL+M       改行 (上書きモードでは次の行頭へ)",
    "  SHIFT+RETURN          行の終わりを改行 / 継続行に切り替え",
    "  DEL / CTRL+G          カーソル位置の文字を削除 (行末では次の行をつなぐ)",
    "  BS / CTRL+H           カーソルの前の文字を削除",
    "  SHIFT+DEL / CTRL+Y    カーソル行を削除",
    "  CTRL+L                最後に削除した行をカーソル行の前に戻す",
    "  CTRL+K                行末まで削除",
    "  CTRL+U                行頭まで削除",
    "  INS / CTRL+O          挿入モード / 上書きモードの切り替え",
    "  SHIFT+INS             空行を挿入",
    "  TAB                   挿入モードではタブを入力",
    "  CTRL+ESC              英小文字を大文字にして右へ",
    "  CTRL+]                英大文字を小文字にして右へ",
    "  CTRL+V                ブザーを鳴らす",
    "  CTRL+@                キー操作の記録を開始 / 終了 (127 キーまで)",
    "  CTRL+\\ / CTRL+_       記録したキー操作を再生",
    "",
    "【範囲指定中 (F6 のあと)】",
    "  カーソル移動キー      範囲を広げる・狭める",
    "  F7 / F8               切り取り / 複写",
    "  F6, GRPH+key          取り消し",
    "",
    "【F1 ファイル操作】",
    "  E                     現テキストのセーブと終了",
    "  S                     現テキストのセーブ",
    "  Q                     現テキストの終了",
    "  R                     現テキストのパス名の変更",
    "  M                     現テキストへのマージ (カーソル行の前に挿入)",
    "  A                     全テキストのセーブと終了",
    "  N                     新しいファイルのロード (テキストは２つまで)",
    "",
    "【F2 環境・実行】",
    "  L                     行番号の表示 ON / OFF",
    "  C                     桁ゲージの表示 ON / OFF",
    "  T                     タブと全角空白の表示 ON / OFF",
    "  S                     タブ展開セーブモード ON / OFF",
    "  N                     行番号制御モード ON / OFF",
    "  P                     シェルの起動 (EXIT で Kiva に戻る)",
    "  E                     ＤＯＳコマンドの実行",
    "",
    "【F3 検索・置換・移動】",
    "  F / R                 文字列の前方 / 後方検索",
    "  C                     確認付き置換 (RETURN 置換，SPACE 次へ，ESC 中止)",
    "  A                     連続置換",
    "  T / B                 最初 / 最後の行へ移動",
    "  Q                     指定する行へ移動",
    "  J                     直前の行へ復帰",
    "",
    "【メニューの中で】",
    "  UP / DOWN             項目を選ぶ (ROLL UP / ROLL DOWN も同じ)",
    "  RETURN                選んだ項目を実行",
    "  英字キー              その文字の項目を実行",
    "  LEFT / RIGHT          となりのメニューへ",
    "  F1 / F2 / F3          そのメニューへ",
    "  ESC                   メニューを閉じる",
    "",
    "【入力行】",
    "  RETURN / ESC          決定 / 取り消し",
    "  BS                    前の文字を削除",
    "  HOME/CLR              入力を全部消す",
    "  F10                   前の入力を呼び出す (「履歴」の表示があるとき)",
    "",
    "【ファイル名の入力】",
    "  RETURN                ファイルを開く (ディレクトリやマスクなら一覧を表示)",
    "  F1 - F10              表示されたマスクを付けて一覧を表示",
    "  DOWN / UP             一覧へ移る，一覧の中で移動 (SHIFT で 2 行ずつ)",
    "  ESC                   一覧から入力行へ戻る，入力行では取り消し",
    "",
    "【確認とメッセージ】",
    "  Y / RETURN            はい",
    "  N / ESC               いいえ",
    "  R / A                 ディスクのエラーで再試行 / 中止",
    "  ESC                   メッセージを閉じる，ファイルの読み込みを中止",
};
constexpr int REFERENCE_LINES = static_cast<int>(sizeof REFERENCE / sizeof REFERENCE[0]);

constexpr std::string_view MORE_PROMPT = "-- 何かキーを押すと次のページ (ESC または Q で終了) --";
constexpr std::string_view LAST_PROMPT = "-- 何かキーを押すと Kiva に戻ります --";
constexpr unsigned char ESCAPE = 0x1B;

termios savedModes;
bool modesChanged = false;

void restoreModes() {
  if (modesChanged) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedModes);
  modesChanged = false;
}

void restoreAndExit(int) {
  restoreModes();
  _exit(1);
}

// One key at a time, without echo; CTRL+C and the other signal keys are keys like any other.
void enterKeyMode() {
  if (tcgetattr(STDIN_FILENO, &savedModes) != 0) return;
  termios raw = savedModes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return;
  modesChanged = true;
  std::atexit(restoreModes);
  signal(SIGTERM, restoreAndExit);
  signal(SIGHUP, restoreAndExit);
}

bool moreInputWithin(int milliseconds) {
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, milliseconds) > 0;
}

// Waits for one key. A key that sends several bytes (an arrow, a function key) is read whole, so
// none of its bytes reach the editor. False when the key asks to stop (ESC alone, Q) or input
// has ended.
bool waitForKey() {
  unsigned char first = 0;
  ssize_t got;
  do {
    got = read(STDIN_FILENO, &first, 1);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  bool alone = true;
  while (moreInputWithin(30)) {
    unsigned char rest[64];
    if (read(STDIN_FILENO, rest, sizeof rest) <= 0) break;
    alone = false;
  }
  if (first == ESCAPE) return !alone;
  return first != 'q' && first != 'Q';
}

void writeText(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Rows of the terminal on standard output; 0 when it does not say.
int terminalRows() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

// The end of the page that starts at `first` with room for `rows` lines: before the last section
// that does not fit whole, unless the page would hold nothing else.
int pageEnd(int first, int rows) {
  int end = first + rows < REFERENCE_LINES ? first + rows : REFERENCE_LINES;
  if (end == REFERENCE_LINES) return end;
  for (int line = end; line > first + 1; --line) {
    if (REFERENCE[line - 1].empty()) return line;
  }
  return end;
}

void showPaged() {
  enterKeyMode();
  const int rows = terminalRows();
  // One row for the prompt; a tiny or unknown terminal gets pages of 22 lines.
  const int pageRows = rows >= 6 ? rows - 1 : 22;
  int first = 0;
  for (;;) {
    writeText("\x1b[H\x1b[2J");
    const int end = pageEnd(first, pageRows);
    for (int line = first; line < end; ++line) {
      writeText(REFERENCE[line]);
      writeText("\r\n");
    }
    const bool last = end >= REFERENCE_LINES;
    writeText(last ? LAST_PROMPT : MORE_PROMPT);
    std::fflush(stdout);
    const bool goOn = waitForKey();
    writeText("\r\n");
    if (last || !goOn) break;
    first = end;
    while (first < REFERENCE_LINES && REFERENCE[first].empty()) ++first;
  }
  writeText("\x1b[H\x1b[2J");
  std::fflush(stdout);
  restoreModes();
}

void showWhole() {
  for (std::string_view line : REFERENCE) {
    writeText(line);
    writeText("\n");
  }
}

}  // namespace

int main() {
  if (!isatty(STDIN_FILENO)) {
    showWhole();
    return 0;
  }
  if (!isatty(STDOUT_FILENO)) {
    showWhole();
    enterKeyMode();
    waitForKey();
    restoreModes();
    return 0;
  }
  showPaged();
  return 0;
}
