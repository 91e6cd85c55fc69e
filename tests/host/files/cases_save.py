"""Saves on the real program: what a kill, a fault, another user or another program does to a
save, the names a save touches and its host calls."""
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
from concurrent.futures import ThreadPoolExecutor

import host_files as support
from host_files import *  # noqa: F401,F403 (the shared helpers and messages)


def kill_at_every_host_call():
    old = b"first line\r\nsecond line\r\n\x1a"
    older = b"older\r\n"
    root = os.geteuid() == 0
    # The file's and the older backup's own modes and owners (other owners where root can give
    # them), which each must keep whatever the kill met.
    own = (0o640, NOBODY, 0) if root else (0o640, os.geteuid(), os.getegid())
    older_own = (0o604, NOBODY, NOBODY) if root else (0o604, os.geteuid(), os.getegid())
    layouts = [
        ("a new backup", "Notes.txt", "Notes.bak", {}),
        ("an old backup replaced", "Notes.txt", "Notes.bak", {"Notes.bak": older}),
        ("an alias-named file", "my notes.txt", "my notes.bak",
         {"my notes.bak": older, "other.txt": b"o"}),
    ]
    for title, name, backup_name, others in layouts:
        base = tempfile.mkdtemp(prefix="kiva-kill-")
        try:
            folder = os.path.join(base, "drive")

            def fresh():
                shutil.rmtree(folder, ignore_errors=True)
                os.mkdir(folder)
                for file, data, (mode, uid, gid) in [(name, old, own)] + [
                        (other, data, older_own) for other, data in others.items()]:
                    path = os.path.join(folder, file)
                    write(path, data)
                    if root:
                        os.chown(path, uid, gid)
                    os.chmod(path, mode)

            keys = '"new " F1 S\n'  # an edit, then the save; the script ends while it waits
            fresh()
            reference = run_headless(folder, [name], keys)
            if reference.returncode != 3:
                fail("%s: the run without a kill ended with %d: %s" %
                     (title, reference.returncode, reference.stderr.decode(errors="replace")))
                continue
            new = read(os.path.join(folder, name))
            if new == old:
                fail("%s: the save changed nothing" % title)
                continue
            seen = set()
            recovered = 0
            call = 1
            while True:
                fresh()
                result = run_headless(folder, [name], keys, KIVA_KILL_AT_HOST_CALL=str(call))
                where = "%s: killed before host call %d" % (title, call)
                path = os.path.join(folder, name)
                backup = os.path.join(folder, backup_name)
                if not os.path.isfile(path) or os.path.islink(path):
                    fail("%s: %s is missing" % (where, name))
                else:
                    contents = read(path)
                    if contents == old:
                        seen.add("old")
                    elif contents == new:
                        seen.add("new")
                    else:
                        fail("%s: %s holds %r" % (where, name, contents))
                    if attributes(path) != own:
                        fail("%s: %s has %s, not %s" % (where, name,
                                                        oct_attributes(attributes(path)),
                                                        oct_attributes(own)))
                if os.path.lexists(backup):
                    held = read(backup)
                    expected = {older: older_own, old: own}.get(held)
                    if expected is None:
                        fail("%s: %s holds %r" % (where, backup_name, held))
                    elif attributes(backup) != expected:
                        fail("%s: %s has %s, not %s" % (where, backup_name,
                                                        oct_attributes(attributes(backup)),
                                                        oct_attributes(expected)))
                    if os.path.exists(path) and os.path.samefile(path, backup):
                        fail("%s: %s and %s are one file under two names" %
                             (where, name, backup_name))
                elif backup_name in others:
                    fail("%s: the older backup %s is gone" % (where, backup_name))
                # Nothing in sight but the files, and the new text under a name that says so.
                for left in listing(folder):
                    if left in (name, backup_name) or left in others or left.startswith("."):
                        continue
                    if left.startswith(name + ".save") and read(os.path.join(folder, left)) == new:
                        recovered += 1
                        continue
                    fail("%s: %s was left in sight" % (where, left))
                if result.returncode != -signal.SIGKILL:
                    break  # past the last host call of the run
                call += 1
                if call > 500:
                    fail("%s: more than 500 host calls" % title)
                    break
            if seen != {"old", "new"} or recovered == 0:
                fail("%s: the kills did not meet the save (the name held only %s, %d recovery "
                     "files)" % (title, sorted(seen), recovered))
            print("%s: %d runs, each killed at one host call; %d left the new text in a recovery "
                  "file" % (title, call, recovered))
        finally:
            shutil.rmtree(base, ignore_errors=True)


def names_belong_to_their_files():
    base = tempfile.mkdtemp(prefix="kiva-names-")
    try:
        folder = os.path.join(base, "drive")
        os.mkdir(folder)
        write(os.path.join(folder, "my notes.txt"), b"notes 1\r\n")
        write(os.path.join(folder, "my notes2.txt"), b"notes 2\r\n")
        save = '"x" F1 S\n'
        for name in ["my notes.txt", "my notes2.txt"]:
            result = run_headless(folder, [name], save)
            if result.returncode != 3:
                fail("saving %s ended with %d" % (name, result.returncode))
        backup2 = read(os.path.join(folder, "my notes2.bak"))
        if backup2 != b"notes 2\r\n":
            fail("the backup of my notes2.txt holds %r" % backup2)
        # A similar name comes; the first file is saved again: each backup stays its own.
        write(os.path.join(folder, "my note.txt"), b"note\r\n")
        run_headless(folder, ["my notes.txt"], save)
        if read(os.path.join(folder, "my notes2.bak")) != backup2:
            fail("saving my notes.txt changed the backup of my notes2.txt")
        if read(os.path.join(folder, "my notes.bak")) != b"xnotes 1\r\n\x1a":
            fail("my notes.bak is not the previous version of my notes.txt")
        expected = ["my note.txt", "my notes.bak", "my notes.txt", "my notes2.bak", "my notes2.txt"]
        if listing(folder) != expected:
            fail("the folder holds %s" % listing(folder))
        # New files keep the host name typed, whatever DOS can spell.
        for name in ["Café.txt", "😀.txt", "New Notes.txt", "Upper.TXT"]:
            shutil.rmtree(folder)
            os.mkdir(folder)
            result = run_headless(folder, [name], save)
            if listing(folder) != [name]:
                fail("a new %s was saved as %s (%s)" %
                     (name, listing(folder), result.stderr.decode(errors="replace")))
            elif read(os.path.join(folder, name)) != b"x\x1a":
                fail("a new %s holds %r" % (name, read(os.path.join(folder, name))))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def only_regular_files_move():
    base = tempfile.mkdtemp(prefix="kiva-regular-")
    try:
        folder = os.path.join(base, "drive")

        def fresh():
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
            write(os.path.join(folder, "W.TXT"), b"old\r\n")

        def expect_refused(title, result, message, files):
            if message not in result.dump:
                fail("%s: the save did not say %s" % (title, message))
            if listing(folder) != files:
                fail("%s: the folder holds %s, not %s" % (title, listing(folder), files))

        # A directory takes the text's name while it is open (a command run from the editor).
        fresh()
        keys = ('"x" F2 E "rm W.TXT; mkdir W.TXT; echo kept > W.TXT/inside" RET RET\n'
                'F1 S SNAP ESC SNAP ESC\n')
        result = run_headless(folder, ["W.TXT"], keys)
        expect_refused("a directory at the name", result, NOT_A_FILE, ["W.TXT"])
        if read(os.path.join(folder, "W.TXT", "inside")) != b"kept\n":
            fail("the directory's contents changed")

        # What cannot be replaced stands at the backup's name: where the old file would move
        # there the save says so before it writes a byte (and nothing waits on a FIFO); a new
        # file moves nothing there and is saved.
        def read_only(path):
            write(path, b"older\r\n")
            os.chmod(path, 0o444)

        for title, make in [("a FIFO", os.mkfifo), ("a directory", os.mkdir),
                            ("a read-only file", read_only),
                            ("a link to another file",
                             lambda path: os.symlink("other.txt", path)),
                            ("a link to the text", lambda path: os.symlink("W.TXT", path))]:
            for new_file in (False, True):
                fresh()
                write(os.path.join(folder, "other.txt"), b"other\r\n")
                if new_file:
                    os.remove(os.path.join(folder, "W.TXT"))
                backup = os.path.join(folder, "W.BAK")
                make(backup)
                kept = os.readlink(backup) if os.path.islink(backup) else \
                    read(backup) if os.path.isfile(backup) else None
                label = "%s at the backup%s" % (title, ", a new file" if new_file else "")
                result = run_headless(folder, ["W.TXT"], '"x" F1 S SNAP ESC SNAP ESC\n')
                if new_file:
                    text = os.path.join(folder, "W.TXT")
                    if BACKUP_BLOCKED in result.dump or not os.path.isfile(text) or \
                            read(text) != b"x\x1a":
                        fail("%s: the text was not saved (%s)" % (label, listing(folder)))
                else:
                    expect_refused(label, result, BACKUP_BLOCKED, ["W.BAK", "W.TXT", "other.txt"])
                    if read(os.path.join(folder, "W.TXT")) != b"old\r\n":
                        fail("%s: the file changed" % label)
                now = os.readlink(backup) if os.path.islink(backup) else \
                    read(backup) if os.path.isfile(backup) else None
                if now != kept or read(os.path.join(folder, "other.txt")) != b"other\r\n":
                    fail("%s: what stands at the backup's name changed" % label)

        # The backup another link of the file itself: the save goes through, the backup is the
        # old file, and no third name of it stays behind.
        fresh()
        os.link(os.path.join(folder, "W.TXT"), os.path.join(folder, "W.BAK"))
        mode = attributes(os.path.join(folder, "W.TXT"))[0]
        run_headless(folder, ["W.TXT"], '"x" F1 S\n')
        if state_of(folder, listing(folder)) != {"W.TXT": (b"xold\r\n\x1a", mode, 1),
                                                 "W.BAK": (b"old\r\n", mode, 1)}:
            fail("the backup a link of the file: the folder holds %s" %
                 state_of(folder, listing(folder)))

        # A link to a file that lies on no drive is not replaced.
        fresh()
        outside = os.path.join(base, "outside.txt")
        write(outside, b"outside\r\n")
        os.remove(os.path.join(folder, "W.TXT"))
        os.symlink(outside, os.path.join(folder, "W.TXT"))
        result = run_headless(folder, ["W.TXT"], '"x" F1 S SNAP ESC SNAP ESC\n',
                              KIVA_DRIVES="A=" + folder)
        expect_refused("a link out of the drives", result, READ_ONLY, ["W.TXT"])
        if not os.path.islink(os.path.join(folder, "W.TXT")) or read(outside) != b"outside\r\n":
            fail("a link out of the drives: the link or its file changed")

        # Root's file in a folder anyone may write: an unprivileged user cannot replace it.
        if os.geteuid() != 0:
            print("the unprivileged part: skipped (not run as root)")
            return
        fresh()
        os.chmod(folder, 0o777)
        own = support.binary
        support.binary = reachable_by_nobody(base)
        try:
            result = run_headless(folder, ["W.TXT"], '"x" F1 S SNAP ESC SNAP ESC\n', user=NOBODY)
        finally:
            support.binary = own
        expect_refused("root's file, run as nobody", result, READ_ONLY, ["W.TXT"])
        info = os.stat(os.path.join(folder, "W.TXT"))
        if info.st_uid != 0 or read(os.path.join(folder, "W.TXT")) != b"old\r\n":
            fail("root's file was replaced by an unprivileged save")
    finally:
        shutil.rmtree(base, ignore_errors=True)


def backup_keeps_its_own_attributes():
    """The backup is the old file with its own mode and owner; the new file takes them over on its
    descriptor; no attribute is changed through a path."""
    need("strace")
    base = tempfile.mkdtemp(prefix="kiva-attributes-")
    own = support.binary
    try:
        folder = os.path.join(base, "drive")
        secret = b"secret v1\r\n"

        def fresh(text_attributes, backup_attributes):
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
            os.chmod(folder, 0o777)
            for name, data, (mode, uid, gid) in [("notes.txt", secret, text_attributes),
                                                 ("notes.bak", b"stray\r\n", backup_attributes)]:
                path = os.path.join(folder, name)
                write(path, data)
                if os.geteuid() == 0:
                    os.chown(path, uid, gid)
                os.chmod(path, mode)

        me = (os.geteuid(), os.getegid())
        rows = [("a private file beside a stray 0644 backup", None, (0o600,) + me,
                 (0o644,) + me, (0o600,) + me)]
        if os.geteuid() == 0:
            rows += [
                ("root saves nobody's 0640 file beside nobody's 0666 backup", None,
                 (0o640, NOBODY, 0), (0o666, NOBODY, NOBODY), (0o640, NOBODY, 0)),
                # nobody cannot give the new file root's group: its group bits would reach
                # nobody's group, which could not read the old file.
                ("nobody saves its 0640 file of root's group", NOBODY, (0o640, NOBODY, 0),
                 (0o666, NOBODY, NOBODY), (0o600, NOBODY, 65534)),
            ]
        else:
            print("the rows with other owners: skipped (not run as root)")
        log = os.path.join(base, "trace")
        for title, user, text_attributes, backup_attributes, new_attributes in rows:
            fresh(text_attributes, backup_attributes)
            support.binary = reachable_by_nobody(base) if user is not None else own
            result = run_headless(folder, ["notes.txt"], '"x" F1 S\n', user=user,
                                  wrap=strace(log, "chmod,fchmodat,chown,lchown,fchownat,fchmod,"
                                              "fchown"))
            support.binary = own
            text, backup = os.path.join(folder, "notes.txt"), os.path.join(folder, "notes.bak")
            if result.returncode != 3 or read(text) != b"x" + secret + b"\x1a":
                fail("%s: the save did not go through (%d, %s)" %
                     (title, result.returncode, result.stderr.decode(errors="replace")))
                continue
            if read(backup) != secret or attributes(backup) != text_attributes:
                fail("%s: the backup holds %r with %s, not the old file with %s" %
                     (title, read(backup), oct_attributes(attributes(backup)),
                      oct_attributes(text_attributes)))
            if attributes(text) != new_attributes:
                fail("%s: the new file has %s, not %s" %
                     (title, oct_attributes(attributes(text)), oct_attributes(new_attributes)))
            by_path = [line for line in read(log).decode(errors="replace").splitlines()
                       if line.split()[1].split("(")[0] in ("chmod", "fchmodat", "chown",
                                                            "lchown", "fchownat")]
            if by_path:
                fail("%s: attributes changed through a path: %s" % (title, by_path))

        # Someone who can write the folder puts a link to a private file at the backup's name
        # whenever a file appears there, while every rename and link of the save is slowed down.
        if os.geteuid() == 0:
            victim = os.path.join(base, "victim")
            write(victim, b"root only\n")
            os.chmod(victim, 0o600)
            fresh((0o600, 0, 0), (0o666, NOBODY, NOBODY))
            bak = os.path.join(folder, "notes.bak")
            stray = os.lstat(bak).st_ino
            stop = []

            def attacker():
                while not stop:
                    try:
                        info = os.lstat(bak)
                        if stat.S_ISREG(info.st_mode) and info.st_ino != stray:
                            link = os.path.join(folder, ".swap")
                            os.symlink(victim, link)
                            os.rename(link, bak)
                    except OSError:
                        pass
                    time.sleep(0.001)

            import threading
            thread = threading.Thread(target=attacker)
            thread.start()
            try:
                run_headless(folder, ["notes.txt"], '"x" F1 S\n',
                             wrap=strace(log, "link,linkat,rename,renameat,renameat2",
                                         "delay_exit=200000"))
            finally:
                stop.append(True)
                thread.join()
            if attributes(victim) != (0o600, 0, 0) or read(victim) != b"root only\n":
                fail("a link put at the backup's name: its file now has %s" %
                     oct_attributes(attributes(victim)))

        # The new file cannot take the old one's mode: the save says so and keeps the old file.
        fresh((0o640,) + me, (0o644,) + me)
        result = run_headless(folder, ["notes.txt"], '"x" F1 S SNAP ESC SNAP ESC\n',
                              wrap=strace(log, "fchmod", "error=EPERM"))
        if read(os.path.join(folder, "notes.txt")) != secret or \
                attributes(os.path.join(folder, "notes.txt")) != (0o640,) + me:
            fail("a refused fchmod: notes.txt holds %r with %s" %
                 (read(os.path.join(folder, "notes.txt")),
                  oct_attributes(attributes(os.path.join(folder, "notes.txt")))))
        if "新しい内容は" not in result.dump and SAVE_ABORTED not in result.dump:
            fail("a refused fchmod was not reported:\n%s" % result.dump)
    finally:
        support.binary = own
        shutil.rmtree(base, ignore_errors=True)


def no_failed_save_loses_a_version():
    """A save whose file is new keeps the old backup; a save that fails at its sync, its link or
    its renames, answered A or with the program ending in the dialog, leaves the file and the
    older backup exactly as they were; without hard links the new file is synced before the name
    is given up."""
    need("strace")
    base = tempfile.mkdtemp(prefix="kiva-versions-")
    try:
        folder = os.path.join(base, "drive")
        log = os.path.join(base, "trace")

        def fresh(files):
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
            for name, (data, mode) in files.items():
                write(os.path.join(folder, name), data)
                os.chmod(os.path.join(folder, name), mode)

        # A text whose file is not there (new, or removed or renamed by another program since it
        # was read) has no old file to keep: the backup stays.
        older = (b"an earlier notes.txt\r\n", 0o640)
        for title, files, keys in [
                ("a new file", {"notes.bak": older}, '"x" F1 S\n'),
                ("a file removed since the load", {"notes.txt": (b"v1\r\n", 0o644), "notes.bak": older},
                 '"x" F2 E "rm notes.txt" RET RET F1 S\n'),
                ("a file renamed since the load", {"notes.txt": (b"v1\r\n", 0o644), "notes.bak": older},
                 '"x" F2 E "mv notes.txt moved.txt" RET RET F1 S\n')]:
            fresh(files)
            run_headless(folder, ["notes.txt"], keys)
            if state_of(folder, ["notes.bak"])["notes.bak"] != older + (1,):
                fail("%s: the backup became %s" % (title, state_of(folder, ["notes.bak"])))
            if not os.path.exists(os.path.join(folder, "notes.txt")) or \
                    not read(os.path.join(folder, "notes.txt")).startswith(b"x"):
                fail("%s: the text was not saved (%s)" % (title, listing(folder)))

        # A host call of the save fails with EIO: the dialog is answered A, or the key script
        # ends while it is open (the program ends there).
        layouts = [
            ("a file and its backup", "Notes.txt",
             {"Notes.txt": (b"old\r\n", 0o640), "Notes.bak": (b"older\r\n", 0o604)}),
            ("a file without a backup", "Notes.txt", {"Notes.txt": (b"old\r\n", 0o640)}),
            ("an alias-named file", "my notes.txt",
             {"my notes.txt": (b"old\r\n", 0o600), "my notes.bak": (b"older\r\n", 0o644)}),
            ("a backup file itself", "Notes.bak", {"Notes.bak": (b"old\r\n", 0o640)}),
        ]
        for call, inject in [("the new file's sync", "fsync"), ("the second link", "linkat"),
                             ("the new file's rename", "rename,renameat,renameat2")]:
            for ending, keys in [("answered A", '"x" F1 S SNAP A SNAP ESC SNAP ESC SNAP ESC\n'),
                                 ("ended in the dialog", '"x" F1 S\n')]:
                for title, name, files in layouts:
                    label = "%s fails, %s: %s" % (call, ending, title)
                    fresh(files)
                    before = state_of(folder, files)
                    result = run_headless(folder, [name], keys,
                                          wrap=strace(log, inject, "error=EIO"))
                    if inject == "linkat" and name == "Notes.bak":
                        continue  # a save that keeps no backup makes no link
                    if WRITE_FAULT not in result.dump:
                        fail("%s: no write fault was shown" % label)
                    after = state_of(folder, files)
                    if after != before:
                        fail("%s: %s became %s" % (label, before, after))
                    extra = [n for n in listing(folder) if n not in files and
                             not n.startswith(".")]
                    if ending == "answered A":
                        if SAVE_ABORTED not in result.dump and NEW_CONTENTS_AT not in result.dump:
                            fail("%s: the user was not told:\n%s" % (label, result.dump))
                        if extra and NEW_CONTENTS_AT not in result.dump:
                            fail("%s: %s left without a word" % (label, extra))
                    elif result.returncode != 3:
                        fail("%s: exit status %d" % (label, result.returncode))

        # Without hard links the name is given up for a moment: the new file is on the disk
        # before that, and the backup is the old file.
        fresh(layouts[0][2])
        run_headless(folder, ["Notes.txt"], '"x" F1 S\n',
                     wrap=strace(log, "fsync,linkat,rename,renameat,renameat2", "error=EPERM",
                                 inject_calls="linkat"))
        if state_of(folder, ["Notes.txt", "Notes.bak"]) != {
                "Notes.txt": (b"xold\r\n\x1a", 0o640, 1), "Notes.bak": (b"old\r\n", 0o640, 1)}:
            fail("without links: the folder holds %s" %
                 state_of(folder, ["Notes.txt", "Notes.bak"]))
        calls = [line.split()[1].split("(")[0] + " " + line for line in
                 read(log).decode(errors="replace").splitlines()]
        vacated = [i for i, line in enumerate(calls) if line.startswith("rename") and
                   '/Notes.txt", ' in line]
        synced = [i for i, line in enumerate(calls) if line.startswith("fsync")]
        if not vacated or not synced or synced[0] > vacated[0]:
            fail("without links the name was given up before the new file was synced: %s" % calls)
    finally:
        shutil.rmtree(base, ignore_errors=True)


def another_programs_change_is_asked_about():
    """A save that would replace something else than the file the text was read from or last
    saved to asks first (frame 0xD0): the file rewritten in place or replaced by another program,
    a link put at the name, the same file open as both texts. No changes nothing; yes replaces
    the name itself and never follows a link put there since. A file removed since the load, and
    a name the user agreed to with F1 R, ask nothing."""
    base = tempfile.mkdtemp(prefix="kiva-changed-")
    try:
        folder = os.path.join(base, "drive")
        outside = os.path.join(base, "elsewhere")
        os.mkdir(outside)
        victim = os.path.join(outside, "victim.txt")
        mine = b"mine\r\n"

        def fresh():
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
            write(os.path.join(folder, "notes.txt"), mine)
            write(os.path.join(folder, "notes.bak"), b"older\r\n")
            write(victim, b"victim\r\n")

        def run(title, args, keys, answer, expected, asked=True):
            """Runs `keys`, then `answer` to the question; the folder must then hold `expected`
            (name: contents, or "link")."""
            fresh()
            result = run_headless(folder, args, keys + " SNAP " + answer + " SNAP\n",
                                  KIVA_DUMP_ATTRS="1")
            shown = CHANGED_ELSEWHERE in result.dump
            if shown != asked:
                fail("%s: the question %s" % (title, "was not asked" if asked else "was asked"))
            if asked and shown:
                # The question's frame is the warning colour, 0xD0.
                lines = result.dump.splitlines()
                row = next(i for i, line in enumerate(lines) if CHANGED_ELSEWHERE in line)
                if not lines[row + 1].upper().startswith("@") or "D0" not in lines[row + 1].upper():
                    fail("%s: the question is not framed in 0xD0" % title)
            for name, contents in expected.items():
                path = os.path.join(folder, name)
                if contents == "link":
                    if not os.path.islink(path):
                        fail("%s: %s is no longer the link" % (title, name))
                elif os.path.islink(path) or not os.path.exists(path) or read(path) != contents:
                    fail("%s: %s holds %r, not %r" % (title, name,
                                                       read(path) if os.path.exists(path) else None,
                                                       contents))
            if read(victim) != b"victim\r\n":
                fail("%s: the file a link leads to was written" % title)

        saved = b"x" + mine + b"\x1a"
        rewrite = '"x" F2 E "printf \'other\\\\r\\\\n\' > notes.txt" RET RET F1 S'
        run("rewritten in place, no", ["notes.txt"], rewrite, "N",
            {"notes.txt": b"other\r\n", "notes.bak": b"older\r\n"})
        run("rewritten in place, yes", ["notes.txt"], rewrite, "Y",
            {"notes.txt": saved, "notes.bak": b"other\r\n"})
        replace = '"x" F2 E "echo new > n && mv n notes.txt" RET RET F1 S'
        run("replaced by another file, no", ["notes.txt"], replace, "N",
            {"notes.txt": b"new\n", "notes.bak": b"older\r\n"})
        link = '"x" F2 E "mv notes.txt moved.txt; ln -s ../elsewhere/victim.txt notes.txt" ' \
               'RET RET F1 S'
        assert len("mv notes.txt moved.txt; ln -s ../elsewhere/victim.txt notes.txt") < 64
        run("a link put at the name, no", ["notes.txt"], link, "N",
            {"notes.txt": "link", "moved.txt": mine, "notes.bak": b"older\r\n"})
        # Yes replaces the link itself with the text; the file it led to stays as it was.
        run("a link put at the name, yes", ["notes.txt"], link, "Y",
            {"notes.txt": saved, "moved.txt": mine, "notes.bak": b"older\r\n"})
        # One file as both texts: the second save would drop the first one's edit.
        both = '"x" F1 S HOME "y" F1 S'
        run("one file as both texts, no", ["notes.txt", "notes.txt"], both, "N",
            {"notes.txt": saved, "notes.bak": mine})
        run("one file as both texts, yes", ["notes.txt", "notes.txt"], both, "Y",
            {"notes.txt": b"y" + mine + b"\x1a", "notes.bak": saved})
        # Nothing to ask: the file removed since the load is written again; a name taken with
        # F1 R after its own question; a text saved twice.
        run("removed since the load", ["notes.txt"], '"x" F2 E "rm notes.txt" RET RET F1 S', "",
            {"notes.txt": saved, "notes.bak": b"older\r\n"}, asked=False)
        run("a name agreed to with F1 R", ["notes.txt"],
            '"x" F1 R HOME "notes.bak" RET Y F1 S', "", {"notes.bak": saved, "notes.txt": mine},
            asked=False)
        run("saved twice", ["notes.txt"], '"x" F1 S "z" F1 S', "",
            {"notes.txt": b"zx" + mine + b"\x1a", "notes.bak": saved}, asked=False)

        # Another program rewrites the file while the save writes (its sync slowed down by
        # strace): the save asks before it replaces the file, and no keeps what was written.
        if shutil.which("strace") is None:
            print("the change during the write: skipped (no strace)")
            return
        import threading
        for answer, expected in [("N", {"notes.txt": b"other\r\n", "notes.bak": b"older\r\n"}),
                                 ("Y", {"notes.txt": saved, "notes.bak": b"other\r\n"})]:
            fresh()
            title = "rewritten while the save writes, %s" % answer
            done = []

            def rewrite():
                while not done:
                    if any(n.startswith(".kiva-new-") for n in os.listdir(folder)):
                        write(os.path.join(folder, "notes.txt"), b"other\r\n")
                        return
                    time.sleep(0.001)

            thread = threading.Thread(target=rewrite)
            thread.start()
            try:
                result = run_headless(folder, ["notes.txt"], '"x" F1 S SNAP %s SNAP\n' % answer,
                                      wrap=strace(os.path.join(base, "trace"), "fsync",
                                                  "delay_enter=300000"))
            finally:
                done.append(True)
                thread.join()
            if result.dump.count(CHANGED_ELSEWHERE) == 0:
                fail("%s: the question was not asked" % title)
            if state_of(folder, listing(folder)) != {
                    name: (data, attributes(os.path.join(folder, name))[0], 1)
                    for name, data in expected.items()}:
                fail("%s: the folder holds %s" % (title, state_of(folder, listing(folder))))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def names_dos_reserves():
    """Host files whose names DOS gives its devices open as files under aliases, and save with a
    backup beside them; a name of 255 bytes without an extension gets a shorter backup name, the
    same at every save."""
    base = tempfile.mkdtemp(prefix="kiva-reserved-")
    try:
        folder = os.path.join(base, "drive")
        for name, backup in [("nul.txt", "nul.bak"), ("CON.txt", "CON.bak"),
                             ("AUX.TXT", "AUX.BAK"), ("prn", "prn.bak"), ("COM1.txt", "COM1.bak"),
                             ("lpt3.doc", "lpt3.bak"), ("$LUMEN$", "$LUMEN$.bak")]:
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
            old = ("text of %s\r\n" % name).encode()
            write(os.path.join(folder, name), old)
            result = run_headless(folder, [name], '"x" F1 S SNAP\n')
            if "xtext of " + name not in result.dump:
                fail("%s did not open as its file:\n%s" % (name, result.dump[:600]))
            if listing(folder) != sorted([name, backup]):
                fail("%s: the folder holds %s after the save" % (name, listing(folder)))
                continue
            if read(os.path.join(folder, name)) != b"x" + old + b"\x1a" or \
                    read(os.path.join(folder, backup)) != old or NEW_CONTENTS_AT in result.dump:
                fail("%s: saved as %r, backup %r" % (name, read(os.path.join(folder, name)),
                                                     read(os.path.join(folder, backup))))

        # 255 bytes and no extension: NAME.bak would be too long for the host.
        shutil.rmtree(folder)
        os.mkdir(folder)
        name = "n" * 255
        write(os.path.join(folder, name), b"v1\r\n")
        for run, keys in enumerate(['"a" F1 S "b" F1 S\n', '"c" F1 S\n']):
            result = run_headless(folder, [name], keys)
            others = [n for n in listing(folder) if n != name]
            if NEW_CONTENTS_AT in result.dump or len(others) != 1 or len(others[0]) > 255:
                fail("run %d of a 255-byte name: the folder holds %s besides it (%s)" %
                     (run, [n[-20:] for n in others], result.dump[-300:]))
                break
            expected = (b"bav1\r\n\x1a", b"av1\r\n\x1a") if run == 0 else \
                (b"cbav1\r\n\x1a", b"bav1\r\n\x1a")
            if (read(os.path.join(folder, name)), read(os.path.join(folder, others[0]))) != expected:
                fail("run %d of a 255-byte name: it holds %r, its backup %r" %
                     (run, read(os.path.join(folder, name)), read(os.path.join(folder, others[0]))))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def every_save_keeps_its_own_backup():
    """Files under aliases whose host stem alone DOS could spell (a long or blank extension, a
    trailing dot, a case twin) are saved in one run after another: every save goes through, and
    each file's backup holds its own previous version, never a twin's."""
    base = tempfile.mkdtemp(prefix="kiva-own-backup-")

    def saved(before, run):
        return b"%d" % run + before.rstrip(b"\x1a") + b"\x1a"

    try:
        folder = os.path.join(base, "drive")
        for name, backup in [("index.html", "index.bak"), ("a.text", "a.bak"),
                             ("x.txt ", "x.bak"), ("dot.", "dot.bak"),
                             ("Notes.markdown", "Notes.bak")]:
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
            held = b"v0\r\n"
            write(os.path.join(folder, name), held)
            for run in range(1, 4):
                result = run_headless(folder, [name], '"%d" F1 S\n' % run)
                if NEW_CONTENTS_AT in result.dump or listing(folder) != sorted([name, backup]) or \
                        read(os.path.join(folder, name)) != saved(held, run) or \
                        read(os.path.join(folder, backup)) != held:
                    fail("%r, save %d: the folder holds %s (%s)" %
                         (name, run, listing(folder), result.dump[-300:]))
                    break
                held = saved(held, run)

        # A read-only backup is not replaced, found by its file's stem as by its DOS name.
        os.chmod(os.path.join(folder, "Notes.bak"), 0o444)
        before = {name: read(os.path.join(folder, name)) for name in listing(folder)}
        result = run_headless(folder, ["Notes.markdown"], '"4" F1 S\n')
        after = {name: read(os.path.join(folder, name)) for name in listing(folder)
                 if not name.endswith(".save")}
        if after != before:
            fail("a read-only Notes.bak: the save changed %s" %
                 [name for name in after if after[name] != before.get(name)])

        # Twins that differ only in case: each one's backup is its own, whichever is saved first.
        pairs = [(("a.txt", "a.bak"), ("A.TXT", "A.BAK")),
                 (("Notes.txt", "Notes.bak"), ("Notes.TXT", "Notes.BAK"))]
        for order in [list(pair) for pair in pairs] + [list(reversed(pair)) for pair in pairs]:
            shutil.rmtree(folder)
            os.mkdir(folder)
            held = {name: ("%s\r\n" % name).encode() for name, _ in order}
            for name in held:
                write(os.path.join(folder, name), held[name])
            for run, (name, backup) in enumerate(order + order):
                result = run_headless(folder, [name], '"%d" F1 S\n' % run)
                backup = os.path.join(folder, backup)
                expected = {**held, name: saved(held[name], run)}
                found = {n: read(os.path.join(folder, n)) for n in held}
                if NEW_CONTENTS_AT in result.dump or found != expected or \
                        not os.path.exists(backup) or read(backup) != held[name]:
                    fail("twins %s, save %d of %s: the files hold %s, the folder %s" %
                         (order, run, name, found, listing(folder)))
                    break
                held = expected
            else:
                if listing(folder) != sorted(sum(map(list, order), [])):
                    fail("twins %s: the folder holds %s" % (order, listing(folder)))
    finally:
        shutil.rmtree(base, ignore_errors=True)


def host_calls_of_a_save():
    if shutil.which("strace") is None:
        print("skipped: no strace")
        sys.exit(77)
    base = tempfile.mkdtemp(prefix="kiva-calls-")
    try:
        kind = subprocess.run(["stat", "-f", "-c", "%T", base], capture_output=True,
                              text=True).stdout.strip()
        if kind not in REPORTING_FILE_SYSTEMS:
            print("skipped: %s does not report a folder's changes" % kind)
            sys.exit(77)
        folder = os.path.join(base, "drive")
        os.mkdir(folder)
        old = b"".join(b"line %d of the text\r\n" % n for n in range(1000)) + b"\x1a"
        write(os.path.join(folder, "text.txt"), old)
        script, counts = os.path.join(base, "keys"), os.path.join(base, "counts")
        with open(script, "w", encoding="utf-8") as f:
            f.write('"x" F1 E\n')  # change the first line, save, end
        result = subprocess.run(["strace", "-f", "-c", "-o", counts, support.binary, "text.txt"],
                                cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=60,
                                env=environment(KIVA_KEYS=script, KIVA_SCREEN="80x25"))
        if result.returncode != 0 or read(os.path.join(folder, "text.txt")) != b"x" + old:
            fail("the save did not run as it should: %d %s" %
                 (result.returncode, result.stderr.decode(errors="replace")))
            return
        calls = {}
        for line in open(counts, encoding="utf-8"):
            fields = line.split()
            if len(fields) >= 5 and fields[3].isdigit():
                calls[fields[-1]] = int(fields[3])
        getdents = calls.get("getdents64", 0)
        status = sum(calls.get(name, 0) for name in
                     ("newfstatat", "fstat", "stat", "lstat", "statx", "fstatat64"))
        print("getdents64 %d, status calls %d" % (getdents, status))
        if getdents > MOST_GETDENTS:
            fail("%d getdents64 calls, more than %d: a folder is read again" %
                 (getdents, MOST_GETDENTS))
        if status > MOST_STATUS_CALLS:
            fail("%d status calls, more than %d" % (status, MOST_STATUS_CALLS))
    finally:
        shutil.rmtree(base, ignore_errors=True)


SAVE_FAILURES = [SAVE_ABORTED, "ディスクがいっぱいです", WRITE_FAULT, NEW_CONTENTS_AT,
                 WRITE_PROTECTED, FOLDER_REFUSED, BACKUP_BLOCKED, READ_ONLY, NOT_A_FILE,
                 CHANGED_ELSEWHERE, "ドライブの準備ができていません", "読み込み不良が発生しました",
                 "一般的なディスク不良が発生しました"]


def rename_to(name):
    """A pattern of the strace line of a rename that gives `name`."""
    return re.compile(r'^\S+ +rename\w*\(.*"[^"]*/%s"(, [A-Z_|]+)?\) = 0' % re.escape(name))


# The host calls a save makes, as strace names them.
SAVE_CALLS = ("openat,close,write,fsync,fdatasync,linkat,rename,renameat,renameat2,unlink,"
              "unlinkat,fchmod,fchown,newfstatat,statx,faccessat2,access,getdents64,"
              "ftruncate")


def each_call_of_a_save_fails_once():
    """Each host call of a save, from its first look at the names to the renames that give the
    file's and the backup's names, fails once (strace), the dialog answered A: an interrupted call (EINTR) runs again and
    the save goes through as without it; any other error is told with the file and the older
    backup as they were, or the save goes through untold. Nothing is left beside them, hidden or
    in sight, but a NAME.save the user is told of."""
    need("strace")
    base = tempfile.mkdtemp(prefix="kiva-each-call-")
    try:
        layouts = [("a file and its older backup",
                    {"Notes.txt": b"old\r\n", "Notes.bak": b"older\r\n"}),
                   ("a new file beside an old backup", {"Notes.bak": b"older\r\n"})]
        keys = '"x" SNAP F1 S SNAP A SNAP ESC SNAP ESC SNAP ESC SNAP\n'
        for title, files in layouts:
            reference_folder = os.path.join(base, "reference")
            os.mkdir(reference_folder)
            for name, data in files.items():
                write(os.path.join(reference_folder, name), data)
            log = os.path.join(base, "reference.trace")
            run_headless(reference_folder, ["Notes.txt"], keys, wrap=strace(log, SAVE_CALLS))
            saved = state_of(reference_folder, ["Notes.txt", "Notes.bak"])
            shutil.rmtree(reference_folder)
            # The save's calls: after the dump of the first SNAP, up to the rename that gives the
            # last of the two names (after it a failing call can no longer keep the old file).
            last = rename_to("Notes.bak" if "Notes.txt" in files else "Notes.txt")
            counts, jobs, in_save = {}, [], False
            for line in read(log).decode(errors="replace").splitlines():
                call = line.split()[1].split("(")[0] if len(line.split()) > 1 else ""
                counts[call] = counts.get(call, 0) + 1
                if in_save:
                    jobs.append((call, counts[call]))
                    if last.search(line):
                        break
                in_save = in_save or (call == "write" and "--- snap 1" in line)
            if not jobs or not jobs[-1][0].startswith("rename"):
                fail("%s: the save's calls were not found in the trace" % title)
                continue

            def one(job):
                call, when, error = job
                run_in = tempfile.mkdtemp(dir=base)
                folder = os.path.join(run_in, "drive")
                os.mkdir(folder)
                for name, data in files.items():
                    write(os.path.join(folder, name), data)
                before = state_of(folder, ["Notes.txt", "Notes.bak"])
                result = run_headless(folder, ["Notes.txt"], keys, wrap=strace(
                    os.path.join(run_in, "trace"), call,
                    "error=%s:when=%d" % (error, when)))
                told = [m for m in SAVE_FAILURES if m in result.dump]
                after = state_of(folder, ["Notes.txt", "Notes.bak"])
                left = [n for n in listing(folder) if n not in files and n != "Notes.txt"]
                label = "%s: %s number %d of the run fails with %s" % (title, call, when, error)
                problems = []
                if error == "EINTR" and (told or after != saved):
                    problems.append("told %s, the folder %s" % (told, after))
                elif told and after != before:
                    problems.append("told %s, but the folder holds %s" % (told, after))
                elif not told and after != saved:
                    problems.append("nothing told, and the folder holds %s" % after)
                if left and NEW_CONTENTS_AT not in result.dump:
                    problems.append("%s left without a word" % left)
                if [n for n in left if n.startswith(".")]:
                    problems.append("%s left hidden" % left)
                return label, problems

            rows = [(call, when, error) for call, when in jobs
                    for error in ("EINTR", "EIO", "EACCES")]
            with ThreadPoolExecutor(8) as pool:
                for label, problems in pool.map(one, rows):
                    for problem in problems:
                        fail("%s: %s" % (label, problem))
            print("%s: %d calls, each failing once with EINTR, EIO and EACCES" % (title, len(jobs)))
    finally:
        shutil.rmtree(base, ignore_errors=True)

