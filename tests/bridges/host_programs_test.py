#!/usr/bin/env python3
"""The bridges with Debian's real mail and news programs, each started and
stopped by the test in a private directory:

- Postfix (package postfix): an instance of its own (its own main.cf and
  master.cf, queue, log file; local delivery only, no network listener),
  which rmail.exe reaches through `sendmail -C DIR`.  A whole Morvik run
  refuses mails in ASCII, UTF-8 and ISO-8859-1; each notice reaches each
  recipient's mailbox (a maildir) once, Python's email parser finds no
  defect, both parts decode to the original characters, and Postfix's log
  holds no warning.
- UUCP (package uucp): uux and uustat with a configuration of their own
  (spool, logs, systems).  A whole Morvik run with the default news command
  queues one rnews job per site that holds that site's batch.

Both need root (Postfix's master, the setuid UUCP programs' private spool).
Without the programs or root the tests are skipped, and fail in CI.

Environment: BRIDGES_DIR, MORVIK_BIN, EXAMPLES_DIR as for bridges_test.py."""

import email
import email.header
import email.policy
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bridges_test as bt  # noqa: E402  (the bridges' own test: scratch trees, parsers)
import ctypes  # noqa: E402

# The daemons work as other users (postfix, nobody, uucp): the scratch
# directories lie in /tmp, whatever TMPDIR says, so that they can reach them.
tempfile.tempdir = "/tmp"

MORVIK = bt.MORVIK
EXAMPLES = bt.EXAMPLES
IN_CI = bool(os.environ.get("CI"))
# A bounded wait for the mailer's delivery; a slow machine only waits longer.
DELIVERY_DEADLINE = 120


def require(*programs):
    """Skips the test (fails it in CI) without root, the programs or Morvik."""
    missing = [p for p in programs if not os.path.exists(p)]
    reasons = []
    if missing:
        reasons.append("missing " + ", ".join(missing) + " (scripts/setup.sh installs them)")
    if os.geteuid() != 0:
        reasons.append("needs root")
    if not (MORVIK and EXAMPLES):
        reasons.append("MORVIK_BIN and EXAMPLES_DIR name the program and the example tree")
    if reasons:
        if IN_CI:
            raise AssertionError("; ".join(reasons))
        raise unittest.SkipTest("; ".join(reasons))


def adopt_orphans():
    """Makes this process the reaper of the daemons it starts, so that
    those that outlive their master are waited for here (PR_SET_CHILD_SUBREAPER)."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def reap_orphans(deadline=30):
    """Waits for every child left, for at most `deadline` seconds."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            time.sleep(0.1)


def example_tree(scratch):
    """A copy of the example host tree without its stand-in bridges."""
    shutil.copytree(EXAMPLES, scratch.path("tree"))
    os.remove(scratch.path("tree/bin/rmail.exe"))
    os.remove(scratch.path("tree/bin/batch.exe"))
    return scratch.path("tree/c")


def morvik(c, env):
    base = {"DOS_DRIVES": "C=" + c, "WAFFLE": "C:\\WAFFLE\\SYSTEM\\STATIC",
            "WAFADMIN": "c:\\waffle\\admin\\morvik.log", "WAFDOMAIN": "bighub.org",
            "WAFSUBDOMAIN": "sites.bighub.org", "MAILAMOUNT": "c:\\waffle\\admin\\mailadm"}
    base.update(env)
    return bt.run([MORVIK, "c:\\waffle\\morvik\\morvik.cfg"], base, cwd=c)


MASTER_CF = """\
pickup    unix  n - n 60   1 pickup
cleanup   unix  n - n -    0 cleanup
qmgr      unix  n - n 300  1 qmgr
rewrite   unix  - - n -    - trivial-rewrite
bounce    unix  - - n -    0 bounce
defer     unix  - - n -    0 bounce
trace     unix  - - n -    0 bounce
verify    unix  - - n -    1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n -    - proxymap
showq     unix  n - n -    - showq
error     unix  - - n -    - error
retry     unix  - - n -    - error
discard   unix  - - n -    - discard
local     unix  - n n -    - local
anvil     unix  - - n -    1 anvil
scache    unix  - - n -    1 scache
postlog   unix-dgram n - n - 1 postlogd
"""


class PrivatePostfix:
    """A Postfix instance in `root` for the domain `domain`: its services
    without chroot and without any network listener (nothing but local
    delivery), its log in root/maillog, each local name of `mailboxes`
    delivered to the maildir root/mail/NAME/."""

    def __init__(self, root, domain, mailboxes):
        self.root = root
        self.etc = os.path.join(root, "etc")
        self.log = os.path.join(root, "maillog")
        for d in ("etc", "queue", "data", "mail"):
            os.makedirs(os.path.join(root, d))
        os.chmod(root, 0o755)  # the postfix user walks through it
        shutil.chown(os.path.join(root, "data"), "postfix")
        shutil.chown(os.path.join(root, "mail"), "nobody")  # aliases of root's file deliver as nobody
        with open(os.path.join(self.etc, "main.cf"), "w") as f:
            f.write("\n".join([
                "compatibility_level = 3.6",
                "queue_directory = %s/queue" % root,
                "data_directory = %s/data" % root,
                "maillog_file_prefixes = %s" % root,
                "maillog_file = %s" % self.log,
                "myhostname = %s" % domain,
                "mydomain = %s" % domain,
                "myorigin = %s" % domain,
                "mydestination = %s" % domain,
                "inet_interfaces = loopback-only",
                "inet_protocols = ipv4",
                "alias_maps = hash:%s/aliases" % self.etc,
                "alias_database = hash:%s/aliases" % self.etc,
                "default_transport = error:local delivery only",
                "relay_transport = error:local delivery only",
                "biff = no",
            ]) + "\n")
        with open(os.path.join(self.etc, "master.cf"), "w") as f:
            f.write(MASTER_CF)
        with open(os.path.join(self.etc, "aliases"), "w") as f:
            for name in mailboxes:
                f.write("%s: %s/mail/%s/\n" % (name, root, name))
        subprocess.run(["postalias", "-c", self.etc, os.path.join(self.etc, "aliases")], check=True, timeout=60)
        adopt_orphans()
        self.out = open(os.path.join(root, "master.out"), "w")
        # In the foreground: the test owns the master process and reaps it.
        self.master = subprocess.Popen(["postfix", "-c", self.etc, "start-fg"], stdout=self.out,
                                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while subprocess.run(["postfix", "-c", self.etc, "status"], capture_output=True).returncode != 0:
            if self.master.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError("postfix did not start: " + self.read_log())
            time.sleep(0.2)
        if self.master.poll() is not None:
            self.stop()
            raise AssertionError("postfix ended at its start: " + self.read_log())

    def sendmail(self):
        return "/usr/sbin/sendmail -C " + self.etc

    def mailbox(self, name):
        """The messages delivered to `name`, as bytes, in delivery order."""
        files = glob.glob(os.path.join(self.root, "mail", name, "new", "*"))
        files.sort(key=lambda p: (os.stat(p).st_mtime_ns, p))
        return [bt.read_bytes(p) for p in files]

    def wait_for(self, counts):
        """Waits until each mailbox holds its count and the queue is empty."""
        deadline = time.monotonic() + DELIVERY_DEADLINE
        while True:
            queue = subprocess.run(["postqueue", "-c", self.etc, "-p"], capture_output=True, text=True).stdout
            if all(len(self.mailbox(n)) >= c for n, c in counts.items()) and "Mail queue is empty" in queue:
                return
            if time.monotonic() > deadline:
                raise AssertionError("not delivered in time: %s\n%s\n%s" % (
                    {n: len(self.mailbox(n)) for n in counts}, queue, self.read_log()))
            time.sleep(0.2)

    def read_log(self):
        return bt.read_bytes(self.log).decode(errors="replace") if os.path.exists(self.log) else ""

    def stop(self):
        if self.master.poll() is None:
            subprocess.run(["postfix", "-c", self.etc, "stop"], capture_output=True, timeout=60)
            try:
                self.master.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.master.kill()
                self.master.wait()
            reap_orphans()
        if not self.out.closed:
            self.out.close()


# Refused mails in three charsets (CR LF, as Waffle queues them): carl is a
# wall user of site beta, competitor.example a wall address.
REFUSED = [
    ("0203", "us-ascii", "Our prices", "Dear sales,\n\nour price list.\n\nCarl\n"),
    ("0204", "utf-8", "Gr\u00fc\u00dfe", "Gr\u00fc\u00dfe aus Wien, 20 \u20ac das St\u00fcck.\n"),
    ("0205", "iso-8859-1", "Preise", "Gr\u00fc\u00dfe, \u00e0 bient\u00f4t, \u00a3 5.\n"),
]


def refused_job(c, job, charset, subject, body):
    encoded = email.header.Header(subject, charset).encode() if charset != "us-ascii" else subject
    header = ("From carl@bighub.org Sat Mar  5 14:12:02 1994\n"
              "From: Carl Clerk <carl@bighub.org>\nTo: sales@competitor.example\n"
              "Subject: %s\nMessage-ID: <%s.carl@bighub.org>\nMIME-Version: 1.0\n"
              "Content-Type: text/plain; charset=%s\nContent-Transfer-Encoding: 8bit\n\n" % (encoded, job, charset))
    data = (header + body).replace("\n", "\r\n").encode(charset)
    spool = os.path.join(c, "waffle/spool/beta")
    with open(os.path.join(spool, job + ".dat"), "wb") as f:
        f.write(data)
    with open(os.path.join(spool, job + ".xqt"), "wb") as f:
        f.write(("U carl bighub\r\nF %s.dat\r\nI %s.dat\r\nZ\r\nC rmail sales@competitor.example\r\n"
                 % (job, job)).encode())
    with open(os.path.join(spool, job + ".cmd"), "wb") as f:
        f.write(("S %s.dat D.bighubB%s carl - %s.dat 0666\r\n" % (job, job, job)).encode())


class WallNoticesThroughPostfix(unittest.TestCase):
    def setUp(self):
        require("/usr/sbin/postfix", "/usr/sbin/sendmail", "/usr/sbin/postalias")
        self.s = bt.Scratch()
        self.addCleanup(self.s.close)
        os.chmod(self.s.root, 0o755)  # Postfix's daemons work as the postfix and nobody users
        self.postfix = PrivatePostfix(self.s.path("postfix"), "hub.test", ["wallalias", "carl"])
        self.addCleanup(self.postfix.stop)

    def test_each_notice_reaches_each_mailbox_once_and_decodes_to_its_characters(self):
        c = example_tree(self.s)
        for job in REFUSED:
            refused_job(c, *job)
        os.mkdir(self.s.path("batches"))
        self.s.write("batcher", bt.standin(self.s.path("batches")))
        os.chmod(self.s.path("batcher"), 0o755)
        r = morvik(c, {"PATH": bt.BRIDGES + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                       "MVK_SENDMAIL": self.postfix.sendmail(), "MVK_MAIL_DOMAIN": "hub.test",
                       "MVK_MAIL_ALIASES": self.s.path("no-aliases"), "MVK_NEWS_BATCH": self.s.path("batcher")})
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))
        # The example tree's own refused mail (0202) and the three above,
        # each to the wall alias and back to the sender.
        self.postfix.wait_for({"wallalias": 4, "carl": 4})
        self.postfix.stop()
        for name in ("wallalias", "carl"):
            messages = self.postfix.mailbox(name)
            self.assertEqual(len(messages), 4, name)
            refused_ids = []
            for raw in messages:
                msg = email.message_from_bytes(raw, policy=email.policy.default)
                self.assertEqual(bt.defects(msg), [], name)
                self.assertEqual(msg["To"].addresses[0].addr_spec, name + "@hub.test")
                self.assertEqual(msg["Return-Path"], "<>")
                text, mail = msg.iter_parts()
                self.assertEqual(text.get_param("charset"), "us-ascii")
                head = bt.lf(bt.HEAD)
                self.assertEqual(text.get_content()[:len(head)], head, "the notice's fixed text")
                self.assertRegex(text.get_content()[len(head):], r"^From carl@beta\.example\.net .*1994\n$")
                self.assertEqual(mail.get_content_type(), "message/rfc822")
                inner = mail.get_content()
                refused_ids.append(inner["Message-ID"])
                for job, charset, subject, body in REFUSED:
                    if inner["Message-ID"] == "<%s.carl@bighub.org>" % job:
                        self.assertEqual(inner.get_content_charset(), charset, job)
                        self.assertEqual(str(inner["Subject"]), subject, job)
                        self.assertEqual(inner.get_content(), body, job)
                        self.assertEqual(inner["From"].addresses[0].addr_spec, "carl@beta.example.net", job)
            wanted = ["<%s.carl@bighub.org>" % job for job, _, _, _ in REFUSED]
            self.assertEqual(sorted(i for i in refused_ids if i in wanted), sorted(wanted), name + ": each once")
        log = self.postfix.read_log()
        self.assertEqual(log.count("status=sent"), 8, log)
        for word in ("warning:", "error:", "fatal:", "panic:"):
            self.assertNotIn(word, log)


class NewsBatchesThroughUucp(unittest.TestCase):
    SITES = ("alpha", "beta", "gamma")

    def setUp(self):
        require("/usr/bin/uux", "/usr/bin/uustat")
        self.s = bt.Scratch()
        self.addCleanup(self.s.close)
        uu = self.s.path("uucp")
        self.config = os.path.join(uu, "config")
        self.spool = os.path.join(uu, "spool")
        os.chmod(self.s.root, 0o755)  # uux works as the uucp user
        for d in ("spool", "pub", "lock"):
            os.makedirs(os.path.join(uu, d))
            shutil.chown(os.path.join(uu, d), "uucp", "uucp")
        with open(self.config, "w") as f:
            f.write("nodename bighub\nspool %s\npubdir %s/pub\nlockdir %s/lock\nlogfile %s/Log\n"
                    "statfile %s/Stats\ndebugfile %s/Debug\nsysfile %s/sys\nportfile %s/port\ndialfile %s/dial\n"
                    % (self.spool, uu, uu, self.spool, self.spool, self.spool, uu, uu, uu))
        with open(os.path.join(uu, "sys"), "w") as f:
            for site in self.SITES:
                f.write("system %s\ncommands rnews rmail\n" % site)
        for name in ("port", "dial"):
            open(os.path.join(uu, name), "w").close()
        # The default news command runs "uux" from PATH: this one is the
        # real uux with the test's configuration.
        os.mkdir(self.s.path("bin"))
        self.s.write("bin/uux", '#!/bin/sh\nexec /usr/bin/uux -I "%s" "$@"\n' % self.config)
        os.chmod(self.s.path("bin/uux"), 0o755)

    def queued(self):
        """{site: [the data of each queued rnews job]} from the spool's C. files."""
        jobs = {}
        for command in sorted(glob.glob(os.path.join(self.spool, "*", "C.", "C.*"))):
            site = command.split(os.sep)[-3]
            with open(command) as f:
                for line in f:
                    words = line.split()
                    if words and words[0] == "E" and words[-1] == "rnews":
                        data = os.path.join(self.spool, site, "D.", words[1])
                        jobs.setdefault(site, []).append(bt.read_bytes(data))
        return jobs

    def test_default_news_command_queues_one_rnews_job_per_site_with_its_copies(self):
        path = os.environ.get("PATH", "/usr/bin:/bin")
        # The batches as a recording stand-in gets them, from a second copy
        # of the tree: what each site's job must hold.
        reference = bt.Scratch()
        try:
            rc = example_tree(reference)
            os.mkdir(reference.path("batches"))
            reference.write("batcher", bt.standin(reference.path("batches")))
            os.chmod(reference.path("batcher"), 0o755)
            r = morvik(rc, {"PATH": bt.BRIDGES + ":" + path, "MVK_SENDMAIL": reference.standin,
                            "MVK_NEWS_BATCH": reference.path("batcher") + " %s"})
            self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
            wanted = {}
            for n in range(len(self.SITES)):
                site = bt.read_bytes(reference.path("batches/args.%d" % n)).decode().split()[-1]
                wanted[site] = bt.read_bytes(reference.path("batches/input.%d" % n))
        finally:
            reference.close()
        self.assertEqual(sorted(wanted), list(self.SITES))

        c = example_tree(self.s)
        r = morvik(c, {"PATH": self.s.path("bin") + ":" + bt.BRIDGES + ":" + path, "MVK_SENDMAIL": self.s.standin})
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace"))
        status = subprocess.run(["uustat", "-I", self.config, "-a"], capture_output=True, text=True, timeout=60)
        self.assertEqual(status.returncode, 0, status.stderr)
        lines = status.stdout.splitlines()
        self.assertEqual(sorted(line.split()[1] for line in lines), list(self.SITES), status.stdout)
        for line in lines:
            self.assertIn("Executing rnews", line)
        jobs = self.queued()
        self.assertEqual(sorted(jobs), list(self.SITES))
        for site in self.SITES:
            self.assertEqual(jobs[site], [wanted[site]], site)
        # gamma's articles went as its rewritten copies, under their own
        # Message-IDs.
        gamma = bt.BatchBridge.articles(jobs["gamma"][0])
        self.assertEqual(len(gamma), 4)
        self.assertTrue(all(a.startswith(b"Path: gamma!") for a in gamma), gamma)
        self.assertIn(b"Message-ID: <abc17@remote.example.com>\n", b"".join(gamma))
        for site, rel in (("alpha", "batch/alpha"), ("beta", "outgo/beta"), ("gamma", "batch/gamma")):
            self.assertEqual(bt.read_bytes(os.path.join(c, "waffle/spool", rel)), b"", site)


if __name__ == "__main__":
    unittest.main(verbosity=2)
