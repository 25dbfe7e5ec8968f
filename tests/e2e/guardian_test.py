"""The card's guardian as an operator meets it: kordex killed in the middle of
a run on the simulated card, in a real terminal, and the card found reset;
the guardian gone after every clean end."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmux_driver  # noqa: E402
from tmux_driver import BenchTestCase, Terminal  # noqa: E402

KORDEX = None
CHIP_SIZE = 128 * 1024  # the default device's, the 27010/C010
# How long a wait for the guardian may last on a busy machine before it counts
# as never: a bound on a hang, not a figure of speed.
RESET_WAIT = 20.0


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie is as good as gone: nobody waits for it but its parent.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class GuardianInTerminal(BenchTestCase):
    def start(self, *args):
        self.term = Terminal(" ".join([KORDEX, *args]), self.dir, env=self.env)
        self.term.wait_for(r"^Select function \?")
        return self.term

    def sim(self, *args):
        done = self.run_sim(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def status(self):
        """kordex sim status's card lines, by name."""
        lines = {}
        for line in self.sim("status").splitlines():
            name, _, value = line.partition(":")
            lines[name] = value.strip()
        return lines

    def power(self, status):
        return [status[f"socket {n} power"] for n in range(1, 5)]

    def programming(self):
        """Program started from the main menu, on the sockets' supplies."""
        term = self.term
        term.keys("p")
        term.wait_for(r"Ready to program")
        term.text("y")
        term.wait_for(r"Programming now")
        deadline = time.monotonic() + 10
        while "supply on" not in self.power(self.status())[0]:
            self.assertLess(time.monotonic(), deadline, "the sockets were never powered")
            time.sleep(0.05)
        # Some bytes programmed: the COUNTER has moved.
        while term.rows()[22][72:78] in ("000000", ""):
            self.assertLess(time.monotonic(), deadline, "the counter never moved")
            time.sleep(0.05)

    def kill_and_wait_for_reset(self, kill):
        """Kills with `kill` (a function) and returns the card's status once
        every socket is unpowered. How soon that is, is measured by the
        kill-to-reset benchmark; a loaded machine only makes it later."""
        deadline = time.monotonic() + RESET_WAIT
        kill()
        while True:
            status = self.status()
            if all(p == "supply off, programming voltage off" for p in self.power(status)):
                return status
            self.assertLess(time.monotonic(), deadline, f"the card is still powered: {status}")
            time.sleep(0.02)

    def dump(self, socket):
        out = os.path.join(self.dir, f"chip{socket}.bin")
        self.sim("dump", str(socket), out)
        with open(out, "rb") as f:
            return f.read()

    def test_kill_9_in_the_middle_of_program_leaves_the_card_reset_by_the_guardian(self):
        self.start()
        self.programming()
        kordex = self.term.program_pid()
        status = self.status()
        guardian = int(re.search(r"guardian \(process (\d+)\)", status["driven by"]).group(1))
        self.assertTrue(alive(guardian))
        status = self.kill_and_wait_for_reset(lambda: os.kill(kordex, signal.SIGKILL))
        self.assertEqual(status["last guardian reset"],
                         f"the guardian (process {guardian}) reset the card at 2E0 after kordex (process "
                         f"{kordex}) ended without its shutdown")
        self.assertEqual(status["pass lamp"], "off")
        self.assertEqual(status["driven by"], "none")
        self.assertEqual(status["registers E8-EF"], "00 00 00 00 00 00 00 00")
        # The guardian said so in the terminal, and is gone.
        said = (f"kordex: guardian (process {guardian}): kordex (process {kordex}) ended without its shutdown; "
                "the simulated card at 2E0 reset")
        deadline = time.monotonic() + RESET_WAIT
        while said not in self.term.screen().replace("\n", ""):
            self.assertLess(time.monotonic(), deadline, self.term.screen())
            time.sleep(0.05)
        deadline = time.monotonic() + RESET_WAIT
        while alive(guardian):
            self.assertLess(time.monotonic(), deadline, "the guardian outlived its reset")
            time.sleep(0.02)
        # The chips keep what was programmed: the buffer's bytes (00) from
        # the start, blank after.
        for socket in range(1, 5):
            chip = self.dump(socket)
            programmed = len(chip) - len(chip.lstrip(b"\0"))
            self.assertGreater(programmed, 0, f"socket {socket}")
            self.assertEqual(chip[programmed:], b"\xff" * (CHIP_SIZE - programmed), f"socket {socket}")
        # The next kordex finds the card reset: nothing to report.
        self.term.close()
        self.start()
        self.term.keys("q")
        self.assertEqual(self.term.exit_status(), 0)
        self.assertEqual(self.status()["unsafe handling"], "none")

    def test_kordex_and_its_guardian_killed_together_the_next_start_reports_the_card_left_powered(self):
        self.start()
        self.programming()
        kordex = self.term.program_pid()
        guardian = int(re.search(r"guardian \(process (\d+)\)", self.status()["driven by"]).group(1))
        os.kill(guardian, signal.SIGKILL)
        os.kill(kordex, signal.SIGKILL)
        time.sleep(0.3)
        left = self.status()
        self.assertIn("supply on", self.power(left)[0])
        # The programming voltage is switched for each pulse: on or off, as
        # the kill found it.
        vpp_on = any("programming voltage off" not in p for p in self.power(left))
        self.term.close()
        # Standard error after the screen is restored.
        self.term = Terminal(f"{KORDEX} 2>{self.dir}/err", self.dir, env=self.env)
        self.term.wait_for(r"^Select function \?")
        self.term.keys("q")
        self.assertEqual(self.term.exit_status(), 0)
        with open(os.path.join(self.dir, "err")) as f:
            err = f.read()
        self.assertIn("simulated card: supply left on by an earlier run, found at start", err)
        self.assertEqual("simulated card: programming voltage left on by an earlier run, found at start" in err,
                         vpp_on, err)
        # Counted in the record of unsafe handling, and the card reset since.
        status = self.status()
        self.assertEqual(status["unsafe handling"], "")
        self.assertTrue(all(p == "supply off, programming voltage off" for p in self.power(status)), status)

    def test_a_clean_end_takes_the_guardian_with_it_and_a_new_kordex_starts_at_once(self):
        ends = {
            "Q": lambda term: term.keys("q"),
            "Ctrl-Break": lambda term: term.keys("C-c"),
            "SIGTERM": lambda term: os.kill(term.program_pid(), signal.SIGTERM),
        }
        for name, end in ends.items():
            with self.subTest(end=name):
                self.start()
                guardian = int(re.search(r"guardian \(process (\d+)\)", self.status()["driven by"]).group(1))
                end(self.term)
                self.assertEqual(self.term.exit_status(), 0)
                # Gone before the status was seen, without a reset of its own.
                self.assertFalse(alive(guardian))
                status = self.status()
                self.assertNotIn("last guardian reset", status)
                self.assertEqual(status["driven by"], "none")
                self.term.close()
                self.term = None
        self.start()
        self.term.keys("q")
        self.assertEqual(self.term.exit_status(), 0)

    def test_the_reset_lands_at_the_base_chosen_in_the_window(self):
        # The card jumpered at 2A0; kordex starts at 2E0 and is moved there.
        self.sim("card", "2A0", "0")
        self.start()
        self.term.keys("5")
        self.term.wait_for(r"Select number \?")
        self.term.text("A")
        self.term.wait_for(r"Current I/O base-addr\.: 2A0")
        self.term.keys("Enter")
        time.sleep(0.5)
        self.term.wait_for(r"^Select function \?")
        self.programming()
        kordex = self.term.program_pid()
        status = self.kill_and_wait_for_reset(lambda: os.kill(kordex, signal.SIGKILL))
        self.assertIn("reset the card at 2A0", status["last guardian reset"])

    def test_a_crash_restores_the_terminal_and_the_guardian_resets_the_card(self):
        # The sanitizers' own handlers would report instead of dying of the
        # signal: the program's guard is what is tried.
        no_sanitizer_handlers = ("handle_segv=0:handle_abort=0:handle_sigbus=0:"
                                 "handle_sigfpe=0:handle_sigill=0")
        for how, code in (("segv", 128 + signal.SIGSEGV), ("throw", 128 + signal.SIGABRT), ("internal", 70)):
            with self.subTest(crash=how):
                env = {**self.env, "KORDEX_TEST_CRASH": how, "ASAN_OPTIONS": no_sanitizer_handlers}
                script = f"stty -g > before.txt; {KORDEX}; s=$?; stty -g > after.txt; exit $s"
                self.term = Terminal(f"sh -c '{script}'", self.dir, env=env)
                self.term.wait_for(r"^Select function \?")
                kordex = re.search(r"kordex \(process (\d+)\)", self.status()["driven by"]).group(1)
                self.term.keys("x")
                self.assertEqual(self.term.exit_status(), code)
                with open(os.path.join(self.dir, "before.txt")) as b, open(os.path.join(self.dir, "after.txt")) as a:
                    self.assertEqual(a.read(), b.read())
                # The reset of this run's guardian (an earlier one's stays
                # shown until then).
                deadline = time.monotonic() + RESET_WAIT
                while f"after kordex (process {kordex})" not in self.status().get("last guardian reset", ""):
                    self.assertLess(time.monotonic(), deadline,
                                    "the guardian never reset the card; the screen:\n" + self.term.screen())
                    time.sleep(0.02)
                self.term.close()
                self.term = None


if __name__ == "__main__":
    tmux_driver.main(globals())
