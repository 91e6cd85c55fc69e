"""What every host files case shares: the program under test, the failures, running it headless
or on a pseudo-terminal, the tools (strace, a second user, tmpfs mounts) and the messages the
cases look for. The program's path and the case come from the runner's command line."""
import fcntl
import os
import pty
import select
import shutil
import stat
import struct
import termios
import time
import signal
import subprocess
import sys
import tempfile

binary = os.path.abspath(sys.argv[1])
case = sys.argv[2]
failures = []
# "host files test", "host text formats test": the runner's name, for the failure lines.
suite = os.path.basename(sys.argv[0]).removeprefix("run-").replace("-", " ")


def fail(message):
    failures.append(message)
    print("%s %s: FAIL: %s" % (suite, case, message), file=sys.stderr)


def environment(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("KIVA_")}
    env.update(extra)
    return env


def run_headless(folder, args, keys, user=None, wrap=(), **extra):
    """Runs the program on drive A = folder with a key script (under the command `wrap`, such as
    strace, when given); returns the completed process with the screens it showed as `dump`
    (UTF-8 text) and its standard error as `errors` (text)."""
    script = os.path.join(os.path.dirname(folder), "keys")
    dump = os.path.join(os.path.dirname(folder), "dump")
    with open(script, "w", encoding="utf-8") as f:
        f.write(keys)
    if os.path.exists(dump):
        os.remove(dump)
    env = environment(KIVA_KEYS=script, KIVA_SCREEN="80x25", KIVA_DUMP=dump, **extra)
    if wrap:
        # The leak checker of a sanitizer build cannot work under ptrace.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    drop = None
    if user is not None:
        def drop():
            os.setgroups([])
            os.setgid(user)
            os.setuid(user)
    result = subprocess.run(list(wrap) + [binary] + args, cwd=folder, env=env,
                            stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120, preexec_fn=drop)
    result.dump = read(dump).decode("utf-8", errors="replace") if os.path.exists(dump) else ""
    result.errors = result.stderr.decode("utf-8", errors="replace")
    return result


def listing(folder):
    return sorted(os.listdir(folder))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


NOT_A_FILE = "通常のファイルではないので保存できません"
BACKUP_BLOCKED = "バックアップ(.BAK)を置き換えられません"
READ_ONLY = "読み出し専用のファイルです"


def shows_text(result, title, first_line):
    """True when the run showed the text `title` in its pane with `first_line` first."""
    return ("[1] " + title + " ") in result.dump and ("00001" + first_line) in result.dump


PARTIAL_LOAD = "ファイルの一部しか読み込まれていません"
FOLDER_REFUSED = "ディレクトリに書き込めないので保存できません"
WRITE_PROTECTED = "ディスクがライトプロテクトされています"


def mount_tmpfs(path, options):
    os.mkdir(path)
    return subprocess.run(["mount", "-t", "tmpfs", "-o", options, "kiva-test", path],
                          capture_output=True).returncode == 0


def run_on_terminal(folder, args, typed, ending):
    """Runs the program on a pseudo-terminal of 80x25, types `typed` once it has drawn its screen,
    then ends it from outside: a signal number, "close" (the terminal goes away), "hangup", or
    "stalled" (SIGTERM once the terminal has stopped taking output, with standard error on the
    terminal too). Returns the exit status and what it wrote on standard error."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    env = environment(TERM="xterm-256color", LANG="C.UTF-8", KIVA_DRIVES="A=" + folder)
    errors_to = slave if ending == "stalled" else subprocess.PIPE
    process = subprocess.Popen([binary] + args, cwd=folder, env=env, stdin=slave, stdout=slave,
                               stderr=errors_to, preexec_fn=controlling_terminal)
    os.close(slave)

    def drain(quiet, limit, until=b""):
        # Reads what the program shows until `until` came (when given) and it has then been quiet
        # for `quiet` seconds.
        got = b""
        deadline = time.monotonic() + limit
        last = time.monotonic()
        while time.monotonic() < deadline and (
                not got or until not in got or time.monotonic() - last < quiet):
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                got += chunk
                last = time.monotonic()
        return got

    shown = drain(0.3, 30, b"NOTES")
    if b"NOTES" not in shown:
        fail("the program did not show its text on the terminal")
    os.write(master, typed.encode("utf-8"))
    if typed:
        drain(0.3, 30, typed.strip().encode("utf-8"))
    if ending == "close":
        os.close(master)
    elif ending == "hangup":
        # A terminal closed under a shell: the kernel hangs up the program, and the shell, hung
        # up too, passes its own SIGHUP on a moment later, while the first is being served.
        process.send_signal(signal.SIGHUP)
        time.sleep(0.002)
        process.send_signal(signal.SIGHUP)
        os.close(master)
    elif ending == "stalled":
        # A terminal whose reader hangs: nothing is read any more while resizes make the program
        # repaint until its writes block, then the host ends it.
        for i in range(400):
            rows, columns = (50, 132) if i % 2 == 0 else (25, 80)
            fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
            time.sleep(0.005)
        time.sleep(0.3)
        process.send_signal(signal.SIGTERM)
    else:
        process.send_signal(ending)
    try:
        deadline = time.monotonic() + 30
        while process.poll() is None and time.monotonic() < deadline:
            if ending not in ("close", "hangup", "stalled"):
                drain(0.05, 0.1)
            else:
                time.sleep(0.05)
        status = process.wait(timeout=1)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        fail("the program did not end after %s" % ending)
        status = None
    if ending not in ("close", "hangup"):
        os.close(master)
    if process.stderr is None:
        return status, ""
    return status, process.stderr.read().decode("utf-8", errors="replace")


class KeysOnTerminal:
    """The program on a pseudo-terminal of 80x25 that is its controlling terminal, with standard
    input, output and errors as given (None: the terminal), typed at key by key."""

    def __init__(self, folder, args, stdin, stdout, stderr):
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        terminal = os.ttyname(self.slave)

        def controlling_terminal():
            os.setsid()
            fd = os.open(terminal, os.O_RDWR)
            fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
            os.close(fd)

        env = environment(TERM="xterm-256color", LANG="C.UTF-8", SHELL="/bin/sh",
                          KIVA_DRIVES="A=" + folder)
        # The slave stays open here too: were it closed by everyone for a moment before the
        # program opens /dev/tty, the terminal would hang up.
        on_terminal = [self.slave if stream is None else stream for stream in (stdin, stdout, stderr)]
        self.process = subprocess.Popen([binary] + args, cwd=folder, env=env, stdin=on_terminal[0],
                                        stdout=on_terminal[1], stderr=on_terminal[2],
                                        preexec_fn=controlling_terminal)
        self.settle(b"NOTES")

    def settle(self, until=b"", limit=10):
        # What the program shows until `until` came and the terminal was then quiet a moment.
        got, deadline, last = b"", time.monotonic() + limit, time.monotonic()
        while time.monotonic() < deadline and (until not in got or time.monotonic() - last < 0.3):
            if select.select([self.master], [], [], 0.05)[0]:
                try:
                    got += os.read(self.master, 65536)
                except OSError:
                    break
                last = time.monotonic()
        return got

    def type(self, steps):
        """Types each (keys, what they lead to) and waits for it: a dialog drops keys typed
        before it opens. False when something did not come."""
        for typed, until in steps:
            os.write(self.master, typed.encode())
            if until and until.encode() not in self.settle(until.encode(), 20):
                fail("after %r the terminal did not show %r" % (typed, until))
                return False
        return True

    def end(self, limit):
        """The exit status once the program ends within `limit` seconds, else None."""
        try:
            status = self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = None
        os.close(self.master)
        os.close(self.slave)
        return status


F2, F1, MENU_F2, COMMAND_LINE = "\x1bOQ", "\x1bOP", "環境・実行", "実行するコマンド"


NOBODY = 65534


def need(tool):
    """Ends the case as skipped (77) when `tool` is not installed."""
    if shutil.which(tool) is None:
        print("%s is not installed: skipped" % tool)
        sys.exit(77)


def strace(log, calls, inject=None, inject_calls=None):
    """The command that runs the program under strace, tracing `calls` (comma-separated) into
    `log` and, when given, injecting `inject` (such as "error=EIO:when=2") into them (or into
    `inject_calls`, some of them)."""
    if os.path.exists(log):
        os.remove(log)
    command = ["strace", "-f", "-qq", "-e", "signal=none", "-o", log, "-e", "trace=" + calls]
    if inject is not None:
        command += ["-e", "inject=%s:%s" % (inject_calls or calls, inject)]
    return command


def attributes(path):
    """(mode, owner, group) of the file at `path`, not following a link."""
    info = os.lstat(path)
    return (info.st_mode & 0o7777, info.st_uid, info.st_gid)


def reachable_by_nobody(base):
    """A copy of the program, its key script and dump in `base` that the unprivileged user can
    run, read and write; returns the copy's path."""
    os.chmod(base, 0o777)
    copy = os.path.join(base, "kiva")
    shutil.copy(binary, copy)
    return copy


WRITE_FAULT = "書き込み不良が発生しました"
NEW_CONTENTS_AT = "新しい内容は"


def state_of(folder, names):
    """What each of `names` holds: (contents, mode, links) or None."""
    state = {}
    for name in names:
        path = os.path.join(folder, name)
        if os.path.lexists(path):
            info = os.lstat(path)
            state[name] = (read(path), info.st_mode & 0o7777, info.st_nlink)
        else:
            state[name] = None
    return state


CHANGED_ELSEWHERE = "読み込み後に他のプログラムが変更しました。上書きしますか？"


def oct_attributes(value):
    mode, uid, gid = value
    return "%04o %d:%d" % (mode, uid, gid)


SAVE_ABORTED = "ファイルの書き込みを中断しました"
PAUSE = "Press any key to continue"

# File systems whose changes of a folder's names the kernel reports (stat -f -c %T).
REPORTING_FILE_SYSTEMS = {"ext2/ext3", "ext4", "tmpfs", "ramfs", "xfs", "btrfs", "f2fs"}
MOST_GETDENTS, MOST_STATUS_CALLS = 6, 24
