"""Ending signals, rescues and child programs, on the real program."""
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

import host_files as support
from host_files import *  # noqa: F401,F403 (the shared helpers and messages)


def term_at_every_host_call():
    old = b"first line\r\nsecond line\r\n\x1a"
    base = tempfile.mkdtemp(prefix="kiva-term-")
    try:
        folder = os.path.join(base, "drive")

        def fresh():
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
            write(os.path.join(folder, "Notes.txt"), old)
            write(os.path.join(folder, "Notes.bak"), b"older\r\n")

        fresh()
        run_headless(folder, ["Notes.txt"], '"new " F1 S\n')
        new = read(os.path.join(folder, "Notes.txt"))
        # The host calls made before the first key: a signal there meets an unchanged text.
        before_keys = 0
        while True:
            fresh()
            result = run_headless(folder, ["Notes.txt"], "",
                                  KIVA_KILL_AT_HOST_CALL=str(before_keys + 1))
            if result.returncode != -signal.SIGKILL:
                break
            before_keys += 1
        call = 1
        while call < 500:
            fresh()
            result = run_headless(folder, ["Notes.txt"], '"new " F1 S\n',
                                  KIVA_SIGNAL_AT_HOST_CALL=str(call))
            if result.returncode == 3:
                break  # past the last host call
            title = "SIGTERM before host call %d" % call
            if result.returncode != 128 + signal.SIGTERM:
                fail("%s: exit status %d" % (title, result.returncode))
            names = listing(folder)
            leftovers = [n for n in names if n not in ("Notes.txt", "Notes.bak", "Notes.txt.save")]
            if leftovers:
                fail("%s: left %s" % (title, leftovers))
            contents = read(os.path.join(folder, "Notes.txt"))
            saved = os.path.join(folder, "Notes.txt.save")
            recovered = read(saved) if os.path.exists(saved) else None
            if contents not in (old, new):
                fail("%s: Notes.txt holds %r" % (title, contents))
            elif call <= before_keys:
                if recovered is not None or contents != old:
                    fail("%s: an unchanged text left %s" % (title, names))
            elif contents == old and recovered != new:
                fail("%s: the changed text was neither saved nor kept (%r)" % (title, recovered))
            elif recovered is not None and recovered != new:
                fail("%s: Notes.txt.save holds %r" % (title, recovered))
            call += 1
        print("%d runs, %d of them before the first key" % (call, before_keys))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def ending_signals_keep_the_changed_text():
    base = tempfile.mkdtemp(prefix="kiva-ending-")
    try:
        folder = os.path.join(base, "drive")
        old = b"first line\r\n\tsecond\r\n\x1a"
        # The bytes a save writes for the same edit, from a headless run.
        os.mkdir(folder)
        write(os.path.join(folder, "Notes.txt"), old)
        run_headless(folder, ["Notes.txt"], '"typed " F1 S\n')
        saved = read(os.path.join(folder, "Notes.txt"))
        if saved == old:
            fail("the reference save changed nothing")
        for ending, name in [(signal.SIGTERM, "SIGTERM"), (signal.SIGHUP, "SIGHUP"),
                             (signal.SIGINT, "SIGINT"), (signal.SIGQUIT, "SIGQUIT"),
                             ("close", "a closed terminal"),
                             ("hangup", "a hang-up and a closed terminal"),
                             ("stalled", "SIGTERM while the terminal takes no output")]:
            shutil.rmtree(folder)
            os.mkdir(folder)
            write(os.path.join(folder, "Notes.txt"), old)
            write(os.path.join(folder, "Notes.txt.save"), b"an older recovery\r\n")
            # Older than the file: the start says nothing of it.
            os.utime(os.path.join(folder, "Notes.txt.save"), (1e9, 1e9))
            status, errors = run_on_terminal(folder, ["Notes.txt"], "typed ", ending)
            expected_status = 128 + {"close": signal.SIGHUP, "hangup": signal.SIGHUP,
                                     "stalled": signal.SIGTERM}.get(ending, ending)
            if status != expected_status:
                fail("%s: exit status %s, not %d (%s)" % (name, status, expected_status, errors))
            recovery = os.path.join(folder, "Notes.txt.save.1")
            if not os.path.exists(recovery):
                fail("%s: no recovery file; the folder holds %s (%s)" %
                     (name, listing(folder), errors.strip()))
                continue
            if read(recovery) != saved:
                fail("%s: the recovery file holds %r, a save writes %r" %
                     (name, read(recovery), saved))
            if read(os.path.join(folder, "Notes.txt.save")) != b"an older recovery\r\n":
                fail("%s: an existing recovery file was replaced" % name)
            if read(os.path.join(folder, "Notes.txt")) != old:
                fail("%s: the file itself changed" % name)
            if ending != "stalled" and recovery not in errors:
                fail("%s: standard error does not say where the text went: %r" % (name, errors))
            if listing(folder) != ["Notes.txt", "Notes.txt.save", "Notes.txt.save.1"]:
                fail("%s: the folder holds %s" % (name, listing(folder)))
        # Nothing changed: nothing to keep.
        shutil.rmtree(folder)
        os.mkdir(folder)
        write(os.path.join(folder, "Notes.txt"), old)
        status, errors = run_on_terminal(folder, ["Notes.txt"], "", signal.SIGTERM)
        if status != 128 + signal.SIGTERM or listing(folder) != ["Notes.txt"]:
            fail("an unchanged text: status %s, the folder holds %s" % (status, listing(folder)))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def the_rescue_always_finds_a_place():
    """SIGTERM (from a command the text's editor runs) with a changed text whose recovery file
    cannot be beside it: a name too long for NAME.save, a folder the user may not write, a folder
    removed, a full disk. The text goes to a shorter name beside it, else the user's state
    folder, else $TMPDIR, whole, and standard error says where."""
    base = tempfile.mkdtemp(prefix="kiva-rescue-")
    own = support.binary
    mounted = []
    try:
        folder = os.path.join(base, "drive")
        state = os.path.join(base, "state")
        temporary = os.path.join(base, "tmp")
        old = b"first line\r\n"
        saved = b"xfirst line\r\n\x1a"

        def fresh(name, mode=0o755):
            for path in (folder, state, temporary):
                shutil.rmtree(path, ignore_errors=True)
                os.mkdir(path)
                os.chmod(path, 0o777)
            write(os.path.join(folder, name), old)
            os.chmod(os.path.join(folder, name), 0o666)
            os.chmod(folder, mode)

        def rescued(title, result, where, excluded=()):
            """The recovery file in `where` (a folder), whole; stderr names it."""
            errors = result.stderr.decode(errors="replace")
            if result.returncode != 128 + signal.SIGTERM:
                fail("%s: exit status %d (%s)" % (title, result.returncode, errors))
            found = [n for n in os.listdir(where) if n not in excluded and n.endswith(".save")] \
                if os.path.isdir(where) else []
            if len(found) != 1:
                fail("%s: %s holds %s (%s)" % (title, where, found, errors.strip()))
                return None
            path = os.path.join(where, found[0])
            if read(path) != saved:
                fail("%s: %s holds %r" % (title, path, read(path)))
            if path not in errors:
                fail("%s: standard error does not say %s: %r" % (title, path, errors))
            return found[0]

        places = dict(XDG_STATE_HOME=state, TMPDIR=temporary)
        kill = '"x" F2 E "kill $PPID" RET\n'

        # A name of 255 bytes: NAME.save cannot be made; a shorter name beside it can.
        long_name = "n" * 251 + ".txt"
        fresh(long_name)
        result = run_headless(folder, [long_name], kill, **places)
        name = rescued("a 255-byte name", result, folder, excluded=(long_name,))
        if name is not None and (len(name.encode()) > 255 or not name.startswith("n" * 200)):
            fail("a 255-byte name: the recovery file is %s" % name)

        # The text's folder was removed (by the command itself) before the signal.
        fresh("notes.txt")
        os.mkdir(os.path.join(folder, "sub"))
        shutil.move(os.path.join(folder, "notes.txt"), os.path.join(folder, "sub", "notes.txt"))
        result = run_headless(folder, ["sub/notes.txt"], '"x" F2 E "rm -r sub; kill $PPID" RET\n',
                              **places)
        rescued("a folder removed", result, os.path.join(state, "kiva"))

        # A folder the user may not write: the state folder; where that refuses too, $TMPDIR.
        if os.geteuid() == 0:
            support.binary = reachable_by_nobody(base)
            user = NOBODY
        else:
            user = None
        fresh("notes.txt", 0o755 if user is not None else 0o555)
        if user is None:
            os.chmod(folder, 0o555)
        result = run_headless(folder, ["notes.txt"], kill, user=user, **places)
        rescued("a folder the user may not write", result, os.path.join(state, "kiva"))
        fresh("notes.txt", 0o755 if user is not None else 0o555)
        os.chmod(state, 0o555)
        result = run_headless(folder, ["notes.txt"], kill, user=user, **places)
        rescued("the state folder refused too", result, temporary)
        # $TMPDIR names a folder that is not there (nor can be made): /tmp.
        fresh("notes.txt", 0o755 if user is not None else 0o555)
        os.chmod(state, 0o555)
        result = run_headless(folder, ["notes.txt"], kill, user=user, XDG_STATE_HOME=state,
                              TMPDIR="/nonexistent/kiva-tmp")
        errors = result.stderr.decode(errors="replace")
        kept = re.search(r"is saved in (/tmp/[^/\s]+)$", errors.strip())
        if kept is None or read(kept.group(1)) != saved:
            fail("TMPDIR missing: the text is not in /tmp (%s)" % errors.strip())
        if kept is not None:
            os.remove(kept.group(1))
        # Without XDG_STATE_HOME, ~/.local/state/kiva.
        fresh("notes.txt", 0o755 if user is not None else 0o555)
        home = os.path.join(base, "home")
        shutil.rmtree(home, ignore_errors=True)
        os.mkdir(home)
        os.chmod(home, 0o777)
        result = run_headless(folder, ["notes.txt"], kill, user=user, HOME=home, TMPDIR=temporary)
        rescued("no XDG_STATE_HOME", result, os.path.join(home, ".local", "state", "kiva"))
        support.binary = own
        for path in (folder, state, home):
            os.chmod(path, 0o777)

        # A full disk: the file cannot be written whole beside the text.
        if os.geteuid() == 0 and shutil.which("mount") is not None:
            disk = os.path.join(base, "disk")
            if mount_tmpfs(disk, "size=64k"):
                mounted.append(disk)
                write(os.path.join(disk, "notes.txt"), old)
                info = os.statvfs(disk)
                write(os.path.join(disk, "filler"), b"f" * (info.f_bfree * info.f_frsize))
                shutil.rmtree(state)
                os.mkdir(state)
                result = run_headless(disk, ["notes.txt"], kill, **places)
                rescued("a full disk", result, os.path.join(state, "kiva"))
                if sorted(os.listdir(disk)) != ["filler", "notes.txt"]:
                    fail("a full disk: it holds %s" % os.listdir(disk))
            else:
                print("the full disk: skipped (tmpfs cannot be mounted here)")
        else:
            print("the full disk: skipped (mounting needs root)")
    finally:
        support.binary = own
        for disk in mounted:
            subprocess.run(["umount", disk])
        shutil.rmtree(base, ignore_errors=True)


def a_killed_save_is_told_of():
    """A save killed while it writes leaves nothing the file selector lists; one killed once its
    new text is whole leaves it in NAME.save, also where the file system has no rename that
    refuses to replace, and the next start on the text says so (before the editor takes the
    terminal, which RETURN then gives it), as it does for a recovery file left by an ending
    signal; an older recovery file is not mentioned. One killed between its renames leaves the
    old version at a hidden name the next start tells of; one killed just before them leaves a
    second name of the file itself, never told of and gone with the next save."""
    base = tempfile.mkdtemp(prefix="kiva-told-")
    try:
        folder = os.path.join(base, "drive")
        state = os.path.join(base, "state")
        old = b"old\r\n"

        def fresh():
            for path in (folder, state):
                shutil.rmtree(path, ignore_errors=True)
                os.mkdir(path)
            write(os.path.join(folder, "notes.txt"), old)

        keys = '"new " F1 S\n'
        hidden_seen = whole_seen = previous_seen = second_name_seen = False
        previous = os.path.join(folder, ".kiva-old-notes.txt")
        for call in range(1, 200):
            fresh()
            result = run_headless(folder, ["notes.txt"], keys, KIVA_KILL_AT_HOST_CALL=str(call))
            if result.returncode != -signal.SIGKILL:
                break
            names = listing(folder)
            if os.path.lexists(previous) and read(os.path.join(folder, "notes.txt")) != old:
                # Killed between the renames: the old version, not yet the backup, is told of.
                previous_seen = True
                errors = run_headless(folder, ["notes.txt"], "ESC\n").errors
                if previous not in errors or read(previous) != old:
                    fail("killed before call %d: the old version left, the next start said %r" %
                         (call, errors))
            elif os.path.lexists(previous):
                # Killed before the new file's rename: a second name of the file itself, not
                # told of, and gone with the next save.
                second_name_seen = True
                again = run_headless(folder, ["notes.txt"], '"x" F1 S\n')
                if "kiva-old" in again.errors or os.path.lexists(previous) or \
                        read(os.path.join(folder, "notes.bak")) != old:
                    fail("killed before call %d: a second name of the file was told of or "
                         "stayed: %r, %s" % (call, again.errors, listing(folder)))
            if not hidden_seen and any(n.startswith(".") for n in names):
                # Killed while writing: the file selector lists the text's file alone.
                hidden_seen = True
                listed = run_headless(folder, [], "RET SNAP ESC ESC\n")
                shown = listed.dump.split("--- snap")[1]
                if "1: NOTES   .TXT" not in shown or " 1 FILES" not in shown:
                    fail("killed before call %d: the file selector lists:\n%s" % (call, shown))
            if not whole_seen and "notes.txt.save" in names:
                whole_seen = True
                if read(os.path.join(folder, "notes.txt")) != old:
                    continue
                # The next start says where the new text is.
                told = run_headless(folder, ["notes.txt"], "ESC\n")
                errors = told.stderr.decode(errors="replace")
                if os.path.join(folder, "notes.txt.save") not in errors or "newer" not in errors:
                    fail("killed before call %d: the next start said %r" % (call, errors))
        if not (hidden_seen and whole_seen and previous_seen and second_name_seen):
            fail("the kills met no save being written (%s), written whole (%s), between its "
                 "renames (%s) or before them (%s)" %
                 (hidden_seen, whole_seen, previous_seen, second_name_seen))

        # An old version an earlier save left at that name stays as it is, and a save killed
        # between its renames then has the version it replaced told of too.
        older = b"older\r\n"
        for call in range(1, 200):
            fresh()
            write(previous, older)
            result = run_headless(folder, ["notes.txt"], keys, KIVA_KILL_AT_HOST_CALL=str(call))
            if result.returncode != -signal.SIGKILL:
                fail("beside an older version, no kill came between the renames")
                break
            holding = [os.path.join(folder, n) for n in listing(folder)
                       if n.startswith(".kiva-old-") and read(os.path.join(folder, n)) == old]
            if read(os.path.join(folder, "notes.txt")) != old and holding:
                errors = run_headless(folder, ["notes.txt"], "ESC\n").errors
                if read(previous) != older or previous not in errors or holding[0] not in errors:
                    fail("killed before call %d beside an older version: %s holds the replaced "
                         "one, the next start said %r" % (call, holding, errors))
                break

        # Where the file system has no rename that refuses to replace (NFS, some user-space
        # ones: strace makes renameat2 say so), the new text written whole still takes its
        # NAME.save name.
        log = os.path.join(base, "log")
        for call in range(1, 200):
            fresh()
            result = run_headless(folder, ["notes.txt"], keys, KIVA_KILL_AT_HOST_CALL=str(call),
                                  wrap=strace(log, "renameat2", "error=EINVAL"))
            if result.returncode != -signal.SIGKILL:
                fail("without a rename that refuses to replace, no kill left notes.txt.save: %s"
                     % listing(folder))
                break
            saved = os.path.join(folder, "notes.txt.save")
            if os.path.exists(saved) and read(os.path.join(folder, "notes.txt")) == old:
                if not read(saved).startswith(b"new old\r\n"):
                    fail("killed before call %d: notes.txt.save holds %r" % (call, read(saved)))
                break

        # A recovery file left by an ending signal (in the user's state folder where the file's
        # own folder refuses it, which it does not for root) beside an older one: the newer one is
        # told of on a terminal, where RETURN goes on to the text.
        fresh()
        write(os.path.join(folder, "notes.txt.save"), b"older\r\n")
        os.utime(os.path.join(folder, "notes.txt.save"), (1e9, 1e9))
        os.chmod(folder, 0o555)
        run_headless(folder, ["notes.txt"], '"x" F2 E "kill $PPID" RET\n', XDG_STATE_HOME=state)
        os.chmod(folder, 0o755)
        rescued = [os.path.join(state, "kiva", n) for n in os.listdir(os.path.join(state, "kiva"))] \
            if os.path.isdir(os.path.join(state, "kiva")) else []
        rescued += [os.path.join(folder, n) for n in listing(folder) if n == "notes.txt.save.1"]
        if len(rescued) != 1:
            fail("the signal left %s" % rescued)
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        env = environment(TERM="xterm-256color", LANG="C.UTF-8", KIVA_DRIVES="A=" + folder,
                          XDG_STATE_HOME=state)
        process = subprocess.Popen([support.binary, "notes.txt"], cwd=folder, env=env, stdin=slave,
                                   stdout=slave, stderr=slave, preexec_fn=controlling_terminal)
        os.close(slave)

        def shown(until, limit=10):
            got, deadline = b"", time.monotonic() + limit
            while until not in got and time.monotonic() < deadline:
                if select.select([master], [], [], 0.05)[0]:
                    try:
                        got += os.read(master, 65536)
                    except OSError:
                        break
            return got

        before = shown(b"RETURN")
        for path in rescued:
            if (path + " is a recovery file").encode() not in before:
                fail("the terminal start did not tell of %s: %r" % (path, before))
        if (os.path.join(folder, "notes.txt.save") + " is").encode() in before:
            fail("the terminal start told of the older recovery file: %r" % before)
        if b"NOTES" in before:
            fail("the editor took the terminal before RETURN")
        os.write(master, b"\r")
        if b"NOTES" not in shown(b"NOTES"):
            fail("RETURN did not go on to the text")
        process.send_signal(signal.SIGKILL)
        process.wait()
        os.close(master)
    finally:
        shutil.rmtree(base, ignore_errors=True)


def planted_command_processor_never_runs():
    base = tempfile.mkdtemp(prefix="kiva-planted-")
    try:
        folder = os.path.join(base, "drive")
        for mode in [0o755, 0o644]:
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
            write(os.path.join(folder, "W.TXT"), b"text\r\n")
            planted = os.path.join(folder, "command.com")
            write(planted, b"#!/bin/sh\necho \"$@\" >planted.txt\n")
            os.chmod(planted, mode)
            keys = 'F2 E "echo shell > shell.txt" RET RET F2 P\n'
            result = run_headless(folder, ["W.TXT"], keys)
            if os.path.exists(os.path.join(folder, "planted.txt")):
                fail("mode %o: the planted command.com ran" % mode)
            if not os.path.exists(os.path.join(folder, "shell.txt")):
                fail("mode %o: the command did not run in the shell (%s)" %
                     (mode, result.stderr.decode(errors="replace")))
        # Kiva's own folder on no drive: F10 finds no HELP.COM and the editor comes back, and
        # one in the folder being edited never runs in its place.
        planted = os.path.join(folder, "help.com")
        write(planted, b"#!/bin/sh\necho \"$@\" >planted.txt\n")
        os.chmod(planted, 0o755)
        result = run_headless(folder, ["W.TXT"], "F10 SNAP\n", KIVA_DRIVES="A=" + folder)
        if os.path.exists(os.path.join(folder, "planted.txt")):
            fail("F10 ran the help.com planted in the folder")
        if "00001text" not in result.dump:
            fail("F10 without its program did not come back to the text: %s" % result.dump[:400])
        told = result.stderr.decode(errors="replace")
        if "could not start" not in told or "not found" not in told:
            fail("F10 without its program was not told of at the end: %r" % told)
    finally:
        shutil.rmtree(base, ignore_errors=True)


def commands_run_after_their_folder_went():
    """A command of F2 E removes the current folder: its pause still comes, and the next command
    runs at the drive's root (a shell that cannot enter the folder would have nowhere to be)
    rather than fail as if there were no command processor."""
    base = tempfile.mkdtemp(prefix="kiva-folder-went-")
    try:
        drive = os.path.join(base, "drive")
        sub = os.path.join(drive, "SUB")
        os.makedirs(sub)
        write(os.path.join(sub, "X.TXT"), b"text\r\n")
        keys = 'F2 E "rm -r ../SUB" RET SNAP SPC F2 E "echo ran >here.txt" RET SNAP SPC\n'
        result = run_headless(sub, ["X.TXT"], keys, KIVA_DRIVES="A=" + drive)
        snaps = result.dump.split("--- snap")[1:]
        if len(snaps) < 2 or any(PAUSE not in snap for snap in snaps[:2]):
            fail("a pause did not come after the folder went: %s" % result.dump[:800])
        if not os.path.exists(os.path.join(drive, "here.txt")) or "コマンドプロセッサ" in result.dump:
            fail("the command after the folder went did not run at the drive's root (%s)" %
                 listing(drive))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def children_run_on_the_terminal():
    """The program started without a terminal on its standard descriptors (input from /dev/null,
    output and errors into pipes) but from a terminal: F2 E and F2 P run on that terminal."""
    base = tempfile.mkdtemp(prefix="kiva-children-")
    try:
        folder = os.path.join(base, "drive")
        os.mkdir(folder)
        write(os.path.join(folder, "Notes.txt"), b"a line\r\n\x1a")
        write(os.path.join(folder, "check"), b"for fd in 0 1 2; do [ -t $fd ] && echo $fd >>seen; done\n")
        run = KeysOnTerminal(folder, ["Notes.txt"], subprocess.DEVNULL, subprocess.PIPE,
                             subprocess.PIPE)
        run.type([(F2, MENU_F2), ("e", COMMAND_LINE), ("sh check\r", "Press any key"),
                  ("x", "NOTES"), (F2, MENU_F2), ("p", "EXIT"),
                  ("echo shell >>seen; exit\r", "NOTES"), (F1, "ファイル操作"), ("q", "")])
        if run.end(10) is None:
            fail("the program did not end")
        seen = read(os.path.join(folder, "seen")).decode() if os.path.exists(
            os.path.join(folder, "seen")) else ""
        if seen.split() != ["0", "1", "2", "shell"]:
            fail("the children found the terminal on %r, not on 0, 1, 2 and in the shell" %
                 seen.split())
        if read(os.path.join(folder, "Notes.txt")) != b"a line\r\n\x1a":
            fail("the text's file changed")
    finally:
        shutil.rmtree(base, ignore_errors=True)


def ending_while_a_child_runs():
    """SIGTERM while F2 E runs a command that goes on (it may be a shell, which ignores the
    signal), and while it waits for a key after one: the changed text is in NAME.save at once,
    and the program ends when the child has."""
    base = tempfile.mkdtemp(prefix="kiva-ending-child-")
    try:
        folder = os.path.join(base, "drive")
        old = b"first line\r\n"
        os.mkdir(folder)
        write(os.path.join(folder, "Notes.txt"), old)
        run_headless(folder, ["Notes.txt"], '"typed " F1 S\n')
        saved = read(os.path.join(folder, "Notes.txt"))
        recovery = os.path.join(folder, "Notes.txt.save")
        for name, command, shown in [("a command still running", "sleep 60", ""),
                                     ("the key wait after a command", "true", "Press any key")]:
            shutil.rmtree(folder)
            os.mkdir(folder)
            write(os.path.join(folder, "Notes.txt"), old)
            run = KeysOnTerminal(folder, ["Notes.txt"], None, None, subprocess.PIPE)
            if not run.type([("typed ", "typed"), (F2, MENU_F2), ("e", COMMAND_LINE),
                             (command + "\r", shown)]):
                run.end(0)
                continue
            children = []
            for _ in range(100):
                children = subprocess.run(["pgrep", "-P", str(run.process.pid)],
                                          capture_output=True, text=True).stdout.split()
                if children or shown:
                    break
                time.sleep(0.05)
            run.process.send_signal(signal.SIGTERM)
            deadline = time.monotonic() + 10
            while not os.path.exists(recovery) and time.monotonic() < deadline:
                time.sleep(0.05)
            if not os.path.exists(recovery):
                fail("%s: no recovery file while the child is there" % name)
            for child in children:
                os.kill(int(child), signal.SIGKILL)
            status = run.end(20)
            errors = run.process.stderr.read().decode("utf-8", errors="replace")
            if status != 128 + signal.SIGTERM:
                fail("%s: exit status %s, not %d (%s)" % (name, status, 128 + signal.SIGTERM,
                                                          errors))
            if os.path.exists(recovery) and read(recovery) != saved:
                fail("%s: the recovery file holds %r, a save writes %r" %
                     (name, read(recovery), saved))
            if recovery not in errors:
                fail("%s: standard error does not say where the text went: %r" % (name, errors))
            if read(os.path.join(folder, "Notes.txt")) != old:
                fail("%s: the file itself changed" % name)
    finally:
        shutil.rmtree(base, ignore_errors=True)


def recovery_files_told_at_every_open():
    """A recovery file newer than its text is told of wherever the text is opened: named on the
    command line (before the start, as before), picked in the file selector at the start, or
    loaded with F1 N. In the editor a box says so as the text opens, and the end says where;
    a text told of once is not told of again, and an older recovery file is not told of."""
    base = tempfile.mkdtemp(prefix="kiva-told-at-open-")
    try:
        folder = os.path.join(base, "drive")
        os.mkdir(folder)
        write(os.path.join(folder, "notes.txt"), b"old\r\n")
        os.utime(os.path.join(folder, "notes.txt"), (1e9, 1e9))
        write(os.path.join(folder, "notes.txt.save"), b"new\r\n")
        write(os.path.join(folder, "other.txt"), b"other\r\n")
        recovery = os.path.join(folder, "notes.txt.save")
        said = "このファイルより新しい版が残っています"
        for title, args, keys, boxes in [
                ("the file selector at the start", [], '"NOTES.TXT" RET SNAP ESC\n', 1),
                ("F1 N", ["other.txt"], 'F1 N "NOTES.TXT" RET SNAP ESC\n', 1),
                ("F1 N twice", ["other.txt"],
                 'F1 N "NOTES.TXT" RET ESC F1 Q F1 N "NOTES.TXT" RET SNAP\n', 0),
                ("the command line", ["notes.txt"], "SNAP\n", 0),
                ("the command line, the file twice", ["notes.txt", "../drive/notes.txt"],
                 "SNAP\n", 0)]:
            result = run_headless(folder, args, keys)
            snaps = result.dump.split("--- snap")[1:]
            if sum(said in snap for snap in snaps) != boxes:
                fail("%s: %d boxes said so, not %d: %s" %
                     (title, sum(said in snap for snap in snaps), boxes, result.dump[:600]))
            if result.errors.count(recovery + " is a recovery file") != 1:
                fail("%s: standard error did not say where once: %r" % (title, result.errors))
        # The drive given through a link to the folder: the text the start told of is the one
        # the editor opens, whatever the path's spelling.
        os.symlink(folder, os.path.join(base, "link"))
        result = run_headless(folder, ["notes.txt"], "SNAP\n",
                              KIVA_DRIVES="A=" + os.path.join(base, "link"))
        if said in result.dump or result.errors.count(" is a recovery file") != 1:
            fail("through a linked drive the text was told of again: %r" % result.errors)
        os.utime(recovery, (1e8, 1e8))
        result = run_headless(folder, [], '"NOTES.TXT" RET SNAP\n')
        if said in result.dump or "recovery" in result.errors:
            fail("an older recovery file was told of: %r" % result.errors)
    finally:
        shutil.rmtree(base, ignore_errors=True)
