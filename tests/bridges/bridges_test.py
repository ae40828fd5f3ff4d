#!/usr/bin/env python3
"""The two bridges to the host's mail and news programs (bridges/rmail.exe and
bridges/batch.exe), each run with a stand-in mailer or batcher that records
what it is given, and both in a whole Morvik run on a copy of the example
host tree.  Messages are read with Python's RFC 5322 parser.

Environment: BRIDGES_DIR (the bridges), MORVIK_BIN (the program),
EXAMPLES_DIR (the example host tree)."""

import email
import email.policy
import email.utils
import os
import re
import shutil
import subprocess
import tempfile
import unittest

BRIDGES = os.environ.get("BRIDGES_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "bridges"))
RMAIL = os.path.join(BRIDGES, "rmail.exe")
BATCH = os.path.join(BRIDGES, "batch.exe")
MORVIK = os.environ.get("MORVIK_BIN", "")
EXAMPLES = os.environ.get("EXAMPLES_DIR", "")

# The notice as Morvik hands it over: its fixed head, then the refused mail
# (its envelope line first), CR LF line ends.
HEAD = ("=" * 76 + "\r\nMORVIK MAILWALL UTILITY..... refused by the site's mail wall.\r\n"
        "The following email was canceled.\r\n" + "=" * 76 + "\r\n\r\n")
ENVELOPE = "From joe@hub.org Mon Mar  5 14:07:00 1994\r\n"
MAIL = "From: joe@hub.org\r\nSubject: plans\r\n\r\nsecret plans\r\n.\r\n"
NOTICE = HEAD + ENVELOPE + MAIL


def lf(data):
    return data.replace(b"\r\n", b"\n") if isinstance(data, bytes) else data.replace("\r\n", "\n")


def defects(msg):
    """Every defect the parser found, in the message and in each of its parts."""
    found = []
    for part in msg.walk():
        found += part.defects
        for value in part.values():
            found += getattr(value, "defects", ())
    return found


def header_and_body(msg):
    """A parsed message as text: its header lines as they stood (folded),
    an empty line when it has a body, and its decoded body."""
    head = "".join("%s: %s\n" % (name, value) for name, value in msg.raw_items())
    body = msg.get_content()
    return head + "\n" + body if body else head

# A stand-in that records its arguments (one a line) and its standard input
# in files numbered by call, and ends with $STANDIN_STATUS.
STANDIN = """#!/bin/sh
dir=%s
n=$(ls "$dir" | grep -c '^args\\.')
printf '%%s\\n' "$@" > "$dir/args.$n"
cat > "$dir/input.$n"
exit "${STANDIN_STATUS:-%s}"
"""


def standin(calls, status=0):
    return STANDIN % (calls, status)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class Scratch:
    """A temporary directory with a recording stand-in program in it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="bridges.")
        self.calls = os.path.join(self.root, "calls")
        os.mkdir(self.calls)
        self.standin = os.path.join(self.root, "standin")
        self.write("standin", standin(self.calls))
        os.chmod(self.standin, 0o755)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, rel):
        return os.path.join(self.root, rel)

    def write(self, rel, text, mode="w"):
        path = self.path(rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, mode) as f:
            f.write(text)

    def read(self, rel):
        return read_bytes(self.path(rel))

    def recorded(self):
        """[(arguments, input bytes)] of the stand-in's calls, in order."""
        out = []
        n = 0
        while os.path.exists(os.path.join(self.calls, "args.%d" % n)):
            with open(os.path.join(self.calls, "args.%d" % n)) as f:
                args = f.read().splitlines()
            with open(os.path.join(self.calls, "input.%d" % n), "rb") as f:
                out.append((args, f.read()))
            n += 1
        return out


def run(argv, env, stdin=b"", cwd=None):
    base = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    base.update(env)
    return subprocess.run(argv, input=stdin, env=base, cwd=cwd, capture_output=True, timeout=60)


class RmailBridge(unittest.TestCase):
    def setUp(self):
        self.s = Scratch()

    def tearDown(self):
        self.s.close()

    def rmail(self, recipient, status=0, aliases=None, extra=None):
        env = {"MVK_SENDMAIL": self.s.standin, "WAFDOMAIN": "hub.org", "STANDIN_STATUS": str(status),
               "MVK_MAIL_ALIASES": self.s.path("aliases")}
        if aliases is not None:
            self.s.write("aliases", aliases)
        env.update(extra or {})
        return run([RMAIL, "-fMAILER-DAEMON", "-smail refused by wall", recipient], env, NOTICE.encode())

    def test_message_is_well_formed_and_goes_to_the_mailer_with_the_empty_sender(self):
        r = self.rmail("joe")
        self.assertEqual(r.returncode, 0, r.stderr)
        [(args, raw)] = self.s.recorded()
        self.assertEqual(args, ["-oi", "-f", "<>", "joe@hub.org"])
        self.assertNotIn(b"\r", raw, "line ends of the host")
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        self.assertEqual(defects(msg), [])
        self.assertEqual(msg["From"].addresses[0].addr_spec, "postmaster@hub.org")
        self.assertEqual(msg["To"].addresses[0].addr_spec, "joe@hub.org")
        self.assertEqual(msg["Subject"], "mail refused by wall")
        self.assertEqual(msg["Auto-Submitted"], "auto-replied")
        self.assertIsNotNone(email.utils.parsedate_to_datetime(msg["Date"]).tzinfo)
        self.assertRegex(msg["Message-ID"], r"^<[^<>@\s]+@hub\.org>$")
        for field in ("From", "To", "Subject", "Date", "Message-ID", "Auto-Submitted", "MIME-Version"):
            self.assertEqual(len(msg.get_all(field)), 1, field)
        self.assertEqual(msg["MIME-Version"], "1.0")
        self.assertEqual(msg.get_content_type(), "multipart/mixed")
        text, mail = msg.iter_parts()
        self.assertEqual(text.get_content(), lf(HEAD + ENVELOPE), "the notice's own text, nothing lost")
        self.assertEqual(mail.get_content_type(), "message/rfc822")
        self.assertEqual(header_and_body(mail.get_content()), lf(MAIL), "the refused mail, nothing lost")

    def test_notice_parts_by_charset_and_form_of_the_refused_mail(self):
        long_line = "x" * 999
        # name, the notice's text after the head, the refused mail (bytes,
        # CR LF), the second part's type, its encoding, the mailer's body type.
        cases = [
            ("Ascii", ENVELOPE.encode(), MAIL.encode(), "message/rfc822", "7bit", None),
            ("Utf8", ENVELOPE.encode(),
             "From: joe@hub.org\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n"
             "\r\nGr\u00fc\u00dfe, 20 \u20ac\r\n".encode("utf-8"), "message/rfc822", "8bit", "-B8BITMIME"),
            ("Latin1", ENVELOPE.encode(),
             "From: joe@hub.org\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\nGr\u00fc\u00dfe\r\n"
             .encode("latin-1"), "message/rfc822", "8bit", "-B8BITMIME"),
            ("FoldedHeaderNoBody", b"", b"Subject: a\r\n b\r\nTo: x@y\r\n", "message/rfc822", "7bit", None),
            ("EnvelopeLinesStayWithTheText", b"From far!bob Mon Mar  5 1994\r\n>From bob Mon Mar  5 1994\r\n",
             b"Subject: x\r\n\r\nFrom here on\r\n", "message/rfc822", "7bit", None),
            ("NoHeaderAscii", b"", b"just a body\r\n\r\nmore\r\n", "text/plain; charset=us-ascii", "7bit", None),
            ("NoHeader8bit", b"", "Gr\u00fc\u00dfe\r\n".encode("latin-1"), "text/plain; charset=unknown-8bit",
             "8bit", "-B8BITMIME"),
            ("8bitInTheHeader", b"", "Subject: Gr\u00fc\u00dfe\r\n\r\nx\r\n".encode("utf-8"),
             "text/plain; charset=unknown-8bit", "8bit", "-B8BITMIME"),
            ("LineTooLongFor8bit", b"", ("Subject: x\r\n\r\n" + long_line + "\r\n").encode(),
             "text/plain; charset=us-ascii", "base64", None),
            ("Nul", b"", b"Subject: x\r\n\r\na\0b\r\n", "text/plain; charset=us-ascii", "base64", None),
            ("Utf8Envelope", "From j\u00f6rg@hub.org Mon Mar  5 1994\r\n".encode("utf-8"), MAIL.encode(),
             "message/rfc822", "7bit", "-B8BITMIME"),
            ("BoundaryLikeLines", b"", b"Subject: x\r\n\r\n--=_morvik_\r\n--=_morvik_--\r\n", "message/rfc822",
             "7bit", None),
        ]
        for name, envelope, mail, part_type, encoding, body_type in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                r = run([RMAIL, "-fMAILER-DAEMON", "-smail refused by wall", "joe"],
                        {"MVK_SENDMAIL": self.s.standin, "WAFDOMAIN": "hub.org"}, HEAD.encode() + envelope + mail)
                self.assertEqual(r.returncode, 0, r.stderr)
                [(args, raw)] = self.s.recorded()
                self.assertEqual(args, ["-oi"] + ([body_type] if body_type else []) + ["-f", "<>", "joe@hub.org"])
                msg = email.message_from_bytes(raw, policy=email.policy.default)
                self.assertEqual(defects(msg), [], name)
                self.assertEqual(msg["Content-Transfer-Encoding"], "8bit" if body_type else "7bit", name)
                self.assertFalse(any(len(line) > 998 for line in raw.split(b"\n")), name)
                text, part = msg.iter_parts()
                charset = "utf-8" if envelope.decode("utf-8").isascii() is False else "us-ascii"
                self.assertEqual((text.get_content_type(), text.get_param("charset")), ("text/plain", charset), name)
                self.assertEqual(text.get_content(), lf(HEAD + envelope.decode("utf-8")), name)
                wanted_type, _, wanted_charset = part_type.partition("; charset=")
                self.assertEqual((part.get_content_type(), part.get_param("charset")),
                                 (wanted_type, wanted_charset or None), name)
                self.assertEqual(part["Content-Transfer-Encoding"], encoding, name)
                if part_type == "message/rfc822":
                    inner = part.get_content()
                    charset = inner.get_content_charset("us-ascii")
                    self.assertEqual(header_and_body(inner), lf(mail.decode(charset)), name)
                else:
                    self.assertEqual(part.get_payload(decode=True), lf(mail), name)

    def test_notice_without_a_refused_mail_is_its_text_alone(self):
        r = run([RMAIL, "-sx", "joe"], {"MVK_SENDMAIL": self.s.standin, "WAFDOMAIN": "hub.org"},
                b"no empty line\r\nanywhere\r\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        [(_, raw)] = self.s.recorded()
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        self.assertEqual(defects(msg), [])
        [text] = msg.iter_parts()
        self.assertEqual(text.get_content(), "no empty line\nanywhere\n")

    def test_recipients_through_the_alias_file_or_the_domain(self):
        aliases = ("# wall notices\r\nwallalias: wall-admin@hub.org\n\n  Joe :  Joe Smith <joe.smith@far.net>  \n"
                   "ann: ann@elsewhere.org\n")
        cases = [
            ("AliasOfTheWall", "wallalias", aliases, "wall-admin@hub.org"),
            ("NameCaseBlind", "ANN", aliases, "ann@elsewhere.org"),
            ("DisplayNameIsNoPlainAddress", "joe", aliases, None),
            ("UnmappedGetsTheDomain", "carl", aliases, "carl@hub.org"),
            ("NoAliasFile", "ann", None, "ann@hub.org"),
            ("AddressKept", "bob@far.net", aliases, "bob@far.net"),
        ]
        for name, recipient, text, wanted in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                r = self.rmail(recipient, aliases=text)
                if wanted is None:
                    self.assertEqual(r.returncode, 64, name)
                    self.assertEqual(self.s.recorded(), [], name)
                    continue
                self.assertEqual(r.returncode, 0, r.stderr)
                [(args, raw)] = self.s.recorded()
                self.assertEqual(args[-1], wanted, name)
                msg = email.message_from_bytes(raw, policy=email.policy.default)
                self.assertEqual(msg["To"].addresses[0].addr_spec, wanted, name)

    def test_domain_of_the_host_when_set(self):
        r = self.rmail("joe", extra={"MVK_MAIL_DOMAIN": "mail.hub.org"})
        self.assertEqual(r.returncode, 0, r.stderr)
        [(args, raw)] = self.s.recorded()
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        self.assertEqual(args[-1], "joe@mail.hub.org")
        self.assertEqual(msg["From"].addresses[0].addr_spec, "postmaster@mail.hub.org")

    def test_failing_mailer_gives_its_status(self):
        for status in (1, 75):
            with self.subTest(status=status):
                self.tearDown()
                self.setUp()
                r = self.rmail("joe", status=status)
                self.assertEqual(r.returncode, status)
                self.assertIn(b"ended with status %d" % status, r.stderr)
                [(_, raw)] = self.s.recorded()
                self.assertIn(b"secret plans", raw, "the mailer had the whole message")

    def test_unusable_command_lines_and_recipients_send_nothing(self):
        cases = [
            ("OptionAsRecipient", ["-fMAILER-DAEMON", "-sx", "--", "-oQ/tmp/x"]),
            ("Blank", ["-fMAILER-DAEMON", "-sx", "q b"]),
            ("LineFeed", ["-fMAILER-DAEMON", "-sx", "q\nTo: boss@evil.org"]),
            ("NoRecipient", ["-fMAILER-DAEMON", "-sx"]),
            ("TwoRecipients", ["-sx", "a", "b"]),
            ("UnknownOption", ["-x", "joe"]),
        ]
        for name, args in cases:
            with self.subTest(name):
                r = run([RMAIL] + args, {"MVK_SENDMAIL": self.s.standin, "WAFDOMAIN": "hub.org"}, NOTICE.encode())
                self.assertEqual(r.returncode, 64, name)
                self.assertEqual(self.s.recorded(), [], name)


class BatchBridge(unittest.TestCase):
    """A host tree with drive C: (c/) and D: (d/), spool c:\\waffle\\spool."""

    def setUp(self):
        self.s = Scratch()
        self.s.write("c/waffle/system/feeds",
                     "alpha /batch\r\nbeta /batch=outgo\r\nalphabet /x\r\ngamma /batch\r\nnofeed\r\n")
        self.s.write("c/waffle/news/a/1", "Path: hub!x\r\nFrom: a@x.org\r\n\r\none\r\n")
        self.s.write("c/waffle/news/a/2", "Path: hub!y\nFrom: b@y.org\n\ntwo\n")
        self.s.write("d/News/Comp/17", "Path: hub!z\r\nFrom: c@z.org\r\n\r\nseventeen\r\n")
        self.s.write("c/waffle/spool/batch/alpha", "c:/waffle/news/a/1\r\nD:\\news\\comp\\17\r\n")
        self.s.write("c/waffle/spool/outgo/beta", "c:/waffle/news/a/2\r\nc:/waffle/news/a/gone\r\n")

    def tearDown(self):
        self.s.close()

    def batch(self, status=0, extra=None):
        env = {"DOS_DRIVES": "C=%s;d=%s" % (self.s.path("c"), self.s.path("d")),
               "WAFFLE": "C:\\WAFFLE\\SYSTEM\\STATIC", "MVK_NEWS_BATCH": self.s.standin + " --site",
               "STANDIN_STATUS": str(status)}
        env.update(extra or {})
        return run([BATCH], {k: v for k, v in env.items() if v is not None}, cwd=self.s.path("c/waffle/spool"))

    @staticmethod
    def articles(batch):
        """The articles of an rnews batch, each checked against its size line."""
        out = []
        at = 0
        while at < len(batch):
            m = re.match(rb"#! rnews (\d+)\n", batch[at:])
            assert m, batch[at:at + 40]
            at += m.end()
            size = int(m.group(1))
            out.append(batch[at:at + size])
            at += size
        return out

    def test_each_site_gets_its_articles_and_its_batch_file_is_emptied(self):
        r = self.batch()
        self.assertEqual(r.returncode, 0, r.stderr)
        calls = self.s.recorded()
        self.assertEqual([args for args, _ in calls], [["--site", "alpha"], ["--site", "beta"]])
        self.assertEqual(self.articles(calls[0][1]), [b"Path: hub!x\nFrom: a@x.org\n\none\n",
                                                      b"Path: hub!z\nFrom: c@z.org\n\nseventeen\n"])
        self.assertEqual(self.articles(calls[1][1]), [b"Path: hub!y\nFrom: b@y.org\n\ntwo\n"])
        self.assertIn(b"gone", r.stderr, "a vanished article is named")
        self.assertEqual(self.s.read("c/waffle/spool/batch/alpha"), b"")
        self.assertEqual(self.s.read("c/waffle/spool/outgo/beta"), b"")

    def test_news_command_with_the_site_placeholder(self):
        cases = [
            ("AppendedWithoutPlaceholder", " --site", ["--site", "alpha"]),
            ("InnRnewsToTheSitesServer", " -N -h %s -r news.%s.example.net",
             ["-N", "-h", "alpha", "-r", "news.alpha.example.net"]),
            ("UuxRoute", " - -r %s!rnews", ["-", "-r", "alpha!rnews"]),
            ("PercentSigns", " 100%% %s!x %x %", ["100%", "alpha!x", "%x", "%"]),
            ("EscapedPlaceholderIsNone", " %%s", ["%s", "alpha"]),
            ("NoGlobbingNoShell", " * $(id) ;", ["*", "$(id)", ";", "alpha"]),
        ]
        for name, tail, wanted in cases:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                r = self.batch(extra={"MVK_NEWS_BATCH": self.s.standin + tail})
                self.assertEqual(r.returncode, 0, r.stderr)
                calls = self.s.recorded()
                self.assertEqual(calls[0][0], wanted, name)
                self.assertEqual(len(self.articles(calls[0][1])), 2, name)
                self.assertEqual(calls[1][0], [w.replace("alpha", "beta") for w in wanted], name)

    def test_default_news_command_is_uux_to_the_sites_rnews(self):
        os.symlink(self.s.standin, self.s.path("uux"))
        env = {"PATH": self.s.root + ":" + os.environ.get("PATH", "/usr/bin:/bin"), "MVK_NEWS_BATCH": None}
        r = self.batch(extra=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([args for args, _ in self.s.recorded()], [["-", "-r", "alpha!rnews"], ["-", "-r", "beta!rnews"]])

    def test_hostile_site_names_are_refused_and_run_nothing(self):
        hostile = ["-oProxyCommand=x", "a;touch${IFS}pwned", "$(touch${IFS}pwned)", "`touch${IFS}pwned`", "../up",
                   "far!rnews", "x%s", ".hidden", "a|b", "a&b", "a>pwned"]
        feeds = "".join("%s /batch\r\n" % name for name in hostile) + "alpha /batch\r\n"
        self.s.write("c/waffle/system/feeds", feeds)
        for name in hostile:
            if "/" not in name:
                self.s.write("c/waffle/spool/batch/" + name, "c:/waffle/news/a/1\r\n")
        r = self.batch(extra={"MVK_NEWS_BATCH": self.s.standin + " -h %s"})
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual([args for args, _ in self.s.recorded()], [["-h", "alpha"]], "only the usable site is sent")
        for name in hostile:
            self.assertIn((">%s<" % name).encode(), r.stderr, name)
            if "/" not in name:
                self.assertEqual(self.s.read("c/waffle/spool/batch/" + name), b"c:/waffle/news/a/1\r\n", name)
        for where in ("", "c/waffle/spool/", "c/waffle/spool/batch/"):
            self.assertFalse(os.path.exists(self.s.path(where + "pwned")), where)

    def test_failing_batcher_keeps_every_batch_file_and_fails(self):
        before = {f: self.s.read(f) for f in ("c/waffle/spool/batch/alpha", "c/waffle/spool/outgo/beta")}
        for status in (1, 3):
            with self.subTest(status=status):
                r = self.batch(status=status)
                self.assertNotEqual(r.returncode, 0)
                for f, content in before.items():
                    self.assertEqual(self.s.read(f), content, f)
                self.assertIn(b"batch file kept", r.stderr)

    def test_unreadable_article_keeps_the_sites_batch_file_only(self):
        self.s.write("c/waffle/spool/batch/alpha", "c:/waffle/news/a\r\n")  # a directory, not an article
        r = self.batch()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(self.s.read("c/waffle/spool/batch/alpha"), b"c:/waffle/news/a\r\n")
        self.assertEqual(self.s.read("c/waffle/spool/outgo/beta"), b"", "the other site went out")

    def test_a_line_being_written_and_paths_leaving_the_drive(self):
        self.s.write("c/waffle/spool/batch/alpha", "c:/waffle/news/a/1\r\nc:/../../etc/passwd\r\nz:/x\r\nc:/waffle/ne")
        r = self.batch()
        self.assertEqual(r.returncode, 0, r.stderr)
        args, batch = self.s.recorded()[0]
        self.assertEqual(args, ["--site", "alpha"])
        self.assertEqual(len(self.articles(batch)), 1)
        self.assertEqual(self.s.read("c/waffle/spool/batch/alpha"), b"c:/waffle/ne", "the unfinished line waits")

    def test_no_feeds_file(self):
        r = self.batch(extra={"WAFFLE": "C:\\NOWHERE\\STATIC"})
        self.assertEqual(r.returncode, 2)
        self.assertEqual(self.s.recorded(), [])


@unittest.skipUnless(MORVIK and EXAMPLES, "MORVIK_BIN and EXAMPLES_DIR name the program and the example tree")
class MorvikWithTheBridges(unittest.TestCase):
    """Morvik on a copy of the example tree with both bridges first on PATH."""

    def setUp(self):
        self.s = Scratch()
        shutil.copytree(EXAMPLES, self.s.path("tree"))
        os.remove(self.s.path("tree/bin/rmail.exe"))
        os.remove(self.s.path("tree/bin/batch.exe"))
        self.c = self.s.path("tree/c")

    def tearDown(self):
        self.s.close()

    def morvik(self, batch_status):
        self.s.write("batcher", standin(self.s.path("batches"), batch_status))
        os.mkdir(self.s.path("batches"))
        os.chmod(self.s.path("batcher"), 0o755)
        env = {"DOS_DRIVES": "C=" + self.c, "PATH": BRIDGES + ":" + os.environ.get("PATH", ""),
               "WAFFLE": "C:\\WAFFLE\\SYSTEM\\STATIC", "WAFADMIN": "c:\\waffle\\admin\\morvik.log",
               "WAFDOMAIN": "bighub.org", "WAFSUBDOMAIN": "sites.bighub.org",
               "MAILAMOUNT": "c:\\waffle\\admin\\mailadm", "MVK_SENDMAIL": self.s.standin,
               "MVK_NEWS_BATCH": self.s.path("batcher")}
        return run([MORVIK, "c:\\waffle\\morvik\\morvik.cfg"], env, cwd=self.c)

    def batches(self):
        out = {}
        n = 0
        while os.path.exists(self.s.path("batches/args.%d" % n)):
            site = read_bytes(self.s.path("batches/args.%d" % n)).decode().split()[-1]
            out[site] = read_bytes(self.s.path("batches/input.%d" % n))
            n += 1
        return out

    def test_notices_and_batches_reach_the_host(self):
        r = self.morvik(0)
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
        mails = self.s.recorded()
        self.assertGreaterEqual(len(mails), 2)
        for args, raw in mails:
            self.assertEqual(args[:3], ["-oi", "-f", "<>"])
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            self.assertEqual(defects(msg), [])
            self.assertEqual(msg["Subject"], "mail refused by wall")
            self.assertEqual(msg["From"].addresses[0].addr_spec, "postmaster@bighub.org")
            text, mail = msg.iter_parts()
            self.assertIn("MORVIK MAILWALL UTILITY", text.get_content())
            self.assertEqual(mail.get_content_type(), "message/rfc822")
        batches = self.batches()
        self.assertEqual(sorted(batches), ["alpha", "beta", "gamma"])
        # gamma's articles went out as rewritten copies, read before the
        # temporary news spool was cleared.
        gamma = BatchBridge.articles(batches["gamma"])
        self.assertEqual(len(gamma), 4)
        self.assertTrue(all(a.startswith(b"Path: gamma!") for a in gamma), gamma)
        for site, rel in (("alpha", "batch/alpha"), ("beta", "outgo/beta"), ("gamma", "batch/gamma")):
            self.assertEqual(read_bytes(os.path.join(self.c, "waffle/spool", rel)), b"", site)
        self.assertEqual(os.listdir(os.path.join(self.c, "waffle/spool/mvkspool/gamma")), [])

    def test_failing_batcher_fails_the_run_and_keeps_the_copies(self):
        r = self.morvik(3)
        self.assertEqual(r.returncode, 1, r.stdout.decode(errors="replace"))
        self.assertIn(b"Temporary news spool kept.", r.stdout)
        gamma = read_bytes(os.path.join(self.c, "waffle/spool/batch/gamma"))
        self.assertIn(b"mvkspool/gamma/0", gamma)
        self.assertNotEqual(os.listdir(os.path.join(self.c, "waffle/spool/mvkspool/gamma")), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
