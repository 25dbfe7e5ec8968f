"""kordex as an operator meets it: started in a terminal, shown, left with Q or
Ctrl+C, with its settings files as they should be."""

import ctypes
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmux_driver  # noqa: E402
from tmux_driver import BenchTestCase, Terminal, temporary_directory  # noqa: E402

KORDEX = None

MENU_ROWS = [
    "ZORVALEC",
    "MODEL: KORDEX",
    "ADAPTOR VESKA V3.43",
    "------------  Main Menu  -------------",
    "1. DOS SHELL",
    "2. Load BIN or HEX file to buffer",
    "3. Save buffer to disk",
    "4. Edit buffer     7. Display buffer",
    "5. Change I/O base address",
    "6. Display loaded file history",
    "",
    "9. Modify buffer structure",
    "",
    "L. Mapping mode    H. Shuffle read",
    "T. Type select     M. Mfr. select",
    "S. Speed,algo      Z. Target zone",
    "B. Blank check     D. Display",
    "P. Program         A. Auto(B&P)",
    "R. Read            V. Verify",
    "C. Compare & display error",
    "Q. Quit",
    "--------------------------------------",
]

# Any SGR parameter that sets a colour (30-37, 40-47, 90-97, 100-107, 38/48).
COLOUR_SGR = re.compile(r"\x1b\[(?:[0-9;]*;)?(?:3[0-8]|4[0-8]|9[0-7]|10[0-7])(?:;[0-9;]*)?m")


class KordexInTerminal(BenchTestCase):
    def start(self, *args, columns=80, rows=25):
        command = " ".join([KORDEX, *args])
        self.term = Terminal(command, self.dir, columns=columns, rows=rows, env=self.env)
        return self.term

    def sim(self, *args):
        return self.run_sim(*args)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def test_main_menu_shows_banner_and_menu(self):
        term = self.start()
        term.wait_for(r"^Select function \?")
        rows = term.rows()
        for i, want in enumerate(MENU_ROWS):
            self.assertEqual(rows[i][:40].rstrip(), want, f"row {i}")
        self.assertEqual(rows[24].rstrip(), "Select function ?")
        self.assertRegex(term.screen(colours=True), COLOUR_SGR)

    def test_q_ends_with_status_0_and_writes_the_settings(self):
        term = self.start()
        term.wait_for(r"^Select function \?")
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)
        self.assertEqual(self.read("gangset.dat"), b"E\r\n0\r\n0\r\n2\r\n0\r\n")
        self.assertFalse(os.path.exists(self.path("access.dat")))

    def test_ctrl_c_ends_and_keeps_what_it_should(self):
        self.write("gangset.dat", b"3\r\n1\r\n")
        self.write("access.dat", b"3")
        self.write("job.hex", b":00000001FF\r\n")
        term = self.start()
        term.wait_for(r"^Select function \?")
        term.keys("C-c")
        self.assertEqual(term.exit_status(), 0)
        self.assertEqual(self.read("gangset.dat"), b"3\r\n1\r\n")
        self.assertEqual(self.read("access.dat"), b"3")
        self.assertEqual(self.read("job.hex"), b":00000001FF\r\n")

    def test_sigterm_at_the_prompt_ends_at_once(self):
        term = self.start()
        term.wait_for(r"^Select function \?")
        os.kill(term.program_pid(), signal.SIGTERM)
        self.assertEqual(term.exit_status(), 0)
        self.assertFalse(os.path.exists(self.path("gangset.dat")))

    def test_bw_runs_without_colour(self):
        term = self.start("/bw")
        term.wait_for(r"^Select function \?")
        screen = term.screen(colours=True)
        self.assertIn("ZORVALEC", screen)
        self.assertNotRegex(screen, COLOUR_SGR)
        term.keys("Q")
        self.assertEqual(term.exit_status(), 0)

    def test_narrow_terminal_is_refused(self):
        term = self.start(columns=60)
        self.assertEqual(term.exit_status(), 1)
        self.assertIn("Video must be in 80 column text mode !", term.screen())

    def test_a_24_row_terminal_is_refused_with_its_size_and_the_fix(self):
        term = self.start("2>" + self.path("err.txt"), rows=24)
        self.assertEqual(term.exit_status(), 1)
        self.assertIn("Video must be in 80 column text mode !", term.screen())
        self.assertEqual(self.read("err.txt").decode(),
                         "kordex: the terminal is 80 x 24; kordex needs at least 80 columns and 25 rows: "
                         "make the window larger\n")

    def test_a_second_kordex_in_the_same_directory_is_refused(self):
        term = self.start()
        term.wait_for(r"^Select function \?")
        first = term.program_pid()
        second = subprocess.run([KORDEX], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                cwd=self.dir, timeout=60, env={**os.environ, **self.env})
        self.assertEqual(second.returncode, 1)
        self.assertEqual(second.stderr, f"kordex: another kordex (process {first}) is running in "
                         f"{os.path.realpath(self.dir)}; one kordex at a time may use a directory\n")
        # The first goes on as before and ends as usual.
        term.keys("9")
        term.wait_for(r"Modify buffer structure")
        term.keys("Escape")
        settle()  # a key right after ESC would make it a sequence
        term.wait_for(r"^Select function \?")
        term.keys("Q")
        self.assertEqual(term.exit_status(), 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["gangset.dat"])

    def test_terminal_is_restored_after_the_program(self):
        # A shell runs kordex and then records the terminal modes it finds.
        self.term = Terminal(f"sh -c '{KORDEX} && stty -a > stty.txt'", self.dir, env=self.env)
        self.term.wait_for(r"^Select function \?")
        self.term.keys("q")
        self.assertEqual(self.term.exit_status(), 0)
        with open(self.path("stty.txt")) as f:
            modes = f.read().split()
        for mode in ("icanon", "echo", "icrnl", "isig"):
            self.assertIn(mode, modes)

    def test_terminal_is_restored_after_a_crash(self):
        # The sanitizers' own handlers would report instead of dying of the
        # signal; here the program's guard is what is looked at.
        no_sanitizer_handlers = ("handle_segv=0:handle_abort=0:handle_sigbus=0:"
                                 "handle_sigfpe=0:handle_sigill=0")
        for how, status in (("segv", 128 + signal.SIGSEGV), ("throw", 128 + signal.SIGABRT)):
            with self.subTest(crash=how):
                env = {**self.env, "KORDEX_TEST_CRASH": how, "ASAN_OPTIONS": no_sanitizer_handlers}
                # The shell keeps the modes it finds before and after, and the
                # program's status; then it must still run a command.
                script = (f"stty -g > before.txt; {KORDEX}; s=$?; stty -g > after.txt; "
                          "echo shell-still-here; exit $s")
                term = Terminal(f"sh -c '{script}'", self.dir, env=env)
                try:
                    term.wait_for(r"^Select function \?")
                    term.keys("x")
                    self.assertEqual(term.exit_status(), status)
                    term.wait_for(r"^shell-still-here")
                    with open(self.path("before.txt")) as f:
                        before = f.read()
                    with open(self.path("after.txt")) as f:
                        after = f.read()
                    self.assertEqual(after, before)
                    self.assertNotIn("Select function", term.screen())
                finally:
                    term.close()

    def test_manufacturer_choice_shows_in_the_panel_and_is_saved(self):
        term = self.start()
        choose_atmel(term)
        # The whole screen, not the moment the prompt is drawn before the panel.
        screen = term.wait_until([r"^Select function \?", r"\*VPP : 13\.0V"], [])
        rows = screen.split("\n")
        self.assertIn("*TYPE: AT27C010/L", rows[1])
        self.assertIn("*PGMSPEED: FLASH", rows[0])
        self.assertIn("*VPP : 13.0V", rows[2])
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)
        self.assertEqual(self.read("gangset.dat"), b"E\r\n2\r\n0\r\n4\r\n0\r\n")

    def test_an_intel_hex_file_loaded_with_key_2_is_in_the_history(self):
        self.write("prog.hex", b":0400100001020304E2\r\n:00000001FF\r\n")
        term = self.start()
        term.wait_for(r"^Select function \?")
        term.keys("2")
        term.wait_for(r"File name:")
        term.text("prog.hex")
        term.keys("Enter")
        term.wait_for(r"<M>otorola S HEX :")
        term.text("i")
        term.wait_for(r"File start seg\.\[0000\] :")
        term.keys("Enter")
        term.wait_for(r"<3>Don't care :")
        term.text("2")
        # The line is shown before the way back is (the zone's sums are
        # computed between them): the state with both.
        term.wait_until([r"Ok !   END ADDR\. :  13", r"Press any key to continue"], [])
        term.keys("Enter")
        term.wait_for(r"^Select function \?")
        term.keys("6")
        screen = term.wait_for(r"Press any key to continue \.\.\.\.")
        rows = screen.split("\n")
        self.assertEqual(rows[1].rstrip(), "000000---000013 : prog.hex")
        self.assertEqual(rows[2].rstrip(), "000000---000000 :")
        term.keys("Enter")
        term.wait_for(r"^Select function \?")
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)

    def test_structure_change_to_a_disk_file_and_back_at_quit(self):
        term = self.start()
        term.wait_for(r"^Select function \?")
        term.keys("9")
        term.wait_for(r"Select number:")
        term.text("1")
        term.keys("Enter")
        term.wait_for(r"^Buffer structure: C:\\BUFF\.TMP")
        self.assertTrue(os.path.exists(self.path("BUFF.TMP")))
        term.keys("Escape")
        settle()  # a key right after ESC would make it a sequence
        term.wait_until([r"^Select function \?", r"Buffer size : \d+K bytes", r"Buffer structure: C:\\BUFF\.TMP"],
                        [])
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)
        self.assertFalse(os.path.exists(self.path("BUFF.TMP")))
        self.assertEqual(self.read("gangset.dat").split(b"\r\n")[4], b"1")

    def test_list_devices_runs_without_a_terminal(self):
        out = subprocess.run([KORDEX, "--list-devices"], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual(out.returncode, 0)
        lines = out.stdout.splitlines()
        self.assertGreater(len(lines), 50)
        self.assertTrue(all(len(line.split("\t")) == 11 for line in lines))
        self.assertIn("GENERAL", lines[1])

    def test_output_that_cannot_be_written_is_an_error(self):
        for args in (["--help"], ["--version"], ["--list-devices"]):
            with open("/dev/full", "w") as full:
                out = subprocess.run([KORDEX, *args], stdout=full, stderr=subprocess.PIPE, text=True,
                                     stdin=subprocess.DEVNULL, cwd=self.dir, timeout=60)
            self.assertEqual(out.returncode, 1, args)
            self.assertEqual(out.stderr, "kordex: standard output: No space left on device\n", args)

    def test_options_before_sim_are_the_sim_commands(self):
        os.makedirs(self.sim_dir)
        out = subprocess.run([KORDEX, "--sim-dir", self.sim_dir, "sim", "status"], capture_output=True,
                             text=True, stdin=subprocess.DEVNULL, cwd=self.dir, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout.splitlines()[0], f"card: base 2E0, variant 0, in {self.sim_dir}")
        refused = subprocess.run([KORDEX, "--card=sim", "sim", "status"], capture_output=True, text=True,
                                 stdin=subprocess.DEVNULL, cwd=self.dir, timeout=60,
                                 env={**os.environ, **self.env})
        self.assertEqual(refused.returncode, 2)
        self.assertEqual(refused.stdout, "")

    def test_production_record_from_the_command_line(self):
        def record(*args, stdout=subprocess.PIPE):
            return subprocess.run([KORDEX, *args], stdout=stdout, stderr=subprocess.PIPE, text=True,
                                  stdin=subprocess.DEVNULL, cwd=self.dir, timeout=60,
                                  env={**os.environ, **self.env})
        # The default record, under XDG_STATE_HOME: not there yet, and not made by reading.
        none = record("record", "--since", "2026-12-01")
        self.assertEqual((none.returncode, none.stdout, none.stderr), (0, "no operations recorded\n", ""))
        self.assertEqual(os.listdir(self.state_holder.name), [])
        self.write("notes.txt", b"not a record")
        bad = record("--record", self.path("notes.txt"), "record", "--csv")
        self.assertEqual(bad.returncode, 3)
        self.assertEqual(bad.stdout, "")
        self.assertEqual(bad.stderr, f"kordex record: production record {self.path('notes.txt')}: "
                         "file is not a database\n")
        self.assertEqual(record("record", "--marginal=101").returncode, 2)
        self.assertIn("--marginal=PCT", record("record", "--help").stdout)
        with open("/dev/full", "w") as full:
            self.assertEqual(record("record", stdout=full).returncode, 1)

    def test_unknown_option_is_refused_before_the_screen(self):
        term = self.start("--frobnicate")
        self.assertEqual(term.exit_status(), 2)
        self.assertIn("unknown option --frobnicate", term.screen())

    def test_real_card_without_port_access_is_refused_before_the_screen(self):
        if port_access_granted():
            self.skipTest("this machine grants I/O port access")
        # Output to pipes: had the screen been started, it would have found no
        # terminal and ended with status 1.
        out = subprocess.run([KORDEX, "--card=ports"], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, cwd=self.dir, timeout=60)
        self.assertEqual(out.returncode, 2)
        self.assertEqual(out.stdout, "")
        lines = out.stderr.splitlines()
        self.assertEqual(len(lines), 1, out.stderr)
        self.assertTrue(lines[0].startswith(
            "kordex: --card=ports needs I/O port access to 0x200-0x2FF and 0x80"), lines[0])
        self.assertEqual(os.listdir(self.dir), [])


    def test_simulated_card_bench_from_the_command_line(self):
        status = self.sim("status")
        self.assertEqual(status.returncode, 0, status.stderr)
        lines = status.stdout.splitlines()
        self.assertEqual(lines[0], f"card: base 2E0, variant 0, in {self.sim_dir}")
        self.assertEqual(lines[1:], [f"socket {n}: auto (no device selected yet); faults: none"
                                     for n in range(1, 5)] + ["card state: none yet (no kordex has driven the card)"])
        self.assertEqual(self.sim("insert", "2", "INTEL:27C040").returncode, 0)
        image = bytes(range(256)) * 16
        self.write("image.bin", image)
        self.assertEqual(self.sim("load", "2", "image.bin").returncode, 0)
        self.assertEqual(self.sim("dump", "2", "back.bin").returncode, 0)
        back = self.read("back.bin")
        self.assertEqual(len(back), 512 * 1024)
        self.assertEqual(back[:len(image)], image)
        self.assertEqual(set(back[len(image):]), {0xFF})
        bad = self.sim("insert", "7", "auto")
        self.assertEqual(bad.returncode, 2)
        self.assertEqual(bad.stdout, "")
        self.assertEqual(bad.stderr, 'kordex sim: bad socket "7" (1 to 4)\n')
        self.assertIn("fault N pulses", self.sim("--help").stdout)
        self.assertIn("press", self.sim("--help").stdout)
        # Standard output that cannot be written is an error, as for any tool.
        with open("/dev/full", "w") as full:
            status = subprocess.run([KORDEX, "sim", "status"], stdout=full, stderr=subprocess.PIPE,
                                    text=True, stdin=subprocess.DEVNULL, cwd=self.dir, timeout=60,
                                    env={**os.environ, **self.env})
        self.assertEqual(status.returncode, 1)
        self.assertEqual(status.stderr, "kordex sim: cannot write standard output: No space left on device\n")

    def test_the_selected_device_is_in_the_auto_sockets(self):
        term = self.start("--sim-speed=virtual", "2>" + self.path("err.txt"))
        choose_atmel(term)
        term.wait_for(r"^Select function \?")
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)
        # Nothing unsafe was seen, and nothing went wrong on the bench.
        self.assertEqual(self.read("err.txt"), b"")
        status = self.sim("status").stdout.splitlines()
        self.assertEqual(status[1], "socket 1: auto (ATMEL:AT27C010/L), 131072 bytes, blank; faults: none")

    def test_a_second_kordex_on_the_same_bench_exits_3_and_the_first_goes_on(self):
        bench = os.path.join(self.state_holder.name, "bench")
        term = self.start(f"--sim-dir={bench}")
        term.wait_for(r"^Select function \?")
        first = term.program_pid()
        # Started elsewhere, so that the directory's own lock lets it reach
        # the card's.
        with temporary_directory() as elsewhere:
            second = subprocess.run([KORDEX, f"--sim-dir={bench}"], capture_output=True, text=True,
                                    stdin=subprocess.DEVNULL, cwd=elsewhere, timeout=60)
            self.assertEqual(os.listdir(elsewhere), [])
        self.assertEqual(second.returncode, 3)
        self.assertEqual(second.stdout, "")
        self.assertEqual(second.stderr, f"kordex: the simulated card in {bench} is in use by another kordex "
                         f"(process {first})\n")
        # The bench can still be set up while the first runs, and the first
        # goes on as before.
        self.assertEqual(self.sim(f"--sim-dir={bench}", "insert", "1", "INTEL:27C040").returncode, 0)
        term.keys("9")
        term.wait_for(r"Modify buffer structure")
        term.keys("Escape")
        settle()  # a key right after ESC would make it a sequence
        term.wait_for(r"^Select function \?")
        term.keys("Q")
        self.assertEqual(term.exit_status(), 0)

    def test_kordex_sim_press_is_the_start_key_of_the_running_kordex(self):
        term = self.start("--sim-speed=virtual")
        term.wait_for(r"^Select function \?")
        # Pressed while nobody asks for the key: gone by the time one does.
        self.assertEqual(self.sim("press").stdout, "start key pressed\n")
        settle()
        term.keys("b")
        term.wait_for(r"Ready to check \(Y/1/2/3/4/<CR>\)\?")
        settle()
        self.assertNotRegex(term.screen(), r"#\d Blank check")
        # Pressed at the prompt: the check runs on the four sockets.
        self.assertEqual(self.sim("press").returncode, 0)
        screen = term.wait_for(r"#4 Blank check OK")
        self.assertIn("#1 Blank check OK", screen)
        term.keys("Escape")
        term.wait_until([r"Device start addr"], [r"Ready to check"])
        settle()
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)

    def test_bench_problems_are_reported_after_the_terminal_is_restored(self):
        self.assertEqual(self.sim("insert", "3", "GENERAL:27010/C010").returncode, 0)
        with open(os.path.join(self.sim_dir, "socket3.bin"), "wb") as f:
            f.write(b"short")
        term = self.start("--sim-speed=virtual", "2>" + self.path("err.txt"))
        term.wait_for(r"^Select function \?")
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)
        image = os.path.join(self.sim_dir, "socket3.bin")
        self.assertEqual(self.read("err.txt").decode(),
                         f"kordex: chip image {image}: holds 5 bytes, not the chip's "
                         "131072 (socket 3 of the simulated card is left empty)\n")

    def test_a_bad_bench_setup_is_refused_before_the_screen(self):
        os.makedirs(self.sim_dir)
        with open(os.path.join(self.sim_dir, "bench"), "w") as f:
            f.write("socket 9 auto\n")
        out = subprocess.run([KORDEX], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                             cwd=self.dir, timeout=60, env={**os.environ, **self.env})
        self.assertEqual(out.returncode, 1)
        self.assertEqual(out.stderr, "kordex: bench setup "
                         f"{os.path.join(self.sim_dir, 'bench')}, line 1: bad socket \"9\" (1 to 4)\n")


    # The device operations as an operator runs them, on the simulated card.

    def dump(self, socket):
        out = subprocess.run([KORDEX, "sim", "dump", str(socket), "-"], capture_output=True,
                             stdin=subprocess.DEVNULL, cwd=self.dir, timeout=60, env={**os.environ, **self.env})
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout

    def test_read_a_chip_program_four_in_split_4_and_verify(self):
        size = 128 * 1024
        image = bytearray((i * 7 + (i >> 8) * 13 + 1) & 0xFF for i in range(size))
        image[0] = 0x5A  # the zone's sum is no longer 0000, the empty buffer's
        image = bytes(image)
        self.write("image.bin", image)
        self.assertEqual(self.sim("insert", "1", "GENERAL:27010/C010").returncode, 0)
        self.assertEqual(self.sim("load", "1", self.path("image.bin")).returncode, 0)
        term = self.start("--sim-speed=virtual")
        term.wait_for(r"^Select function \?")
        # Read socket 1 into the buffer.
        term.keys("r")
        term.wait_for(r"Ready to read")
        term.text("1")
        # Read in whole: the panel's sum of the zone is the image's.
        # Read in whole (the panel's sum of the zone is the image's), and the
        # window drawn again over the panel, waiting at its prompt.
        term.wait_until([f"01FFFF    {sum(image) & 0xFFFF:04X}", r"Ready to read"], [r"Device start addr"])
        term.keys("Escape")
        # Back at the main menu: its panel whole again.
        term.wait_until([r"Device start addr"], [r"Ready to read"])
        settle()
        # A blank chip back in socket 1 (it is there at the next power-up),
        # Split 4, and Program.
        self.assertEqual(self.sim("insert", "1", "GENERAL:27010/C010").returncode, 0)
        term.keys("l")
        term.wait_for(r"Select which mode")
        term.text("2")
        term.keys("Enter")
        term.wait_for(r"MODE :  Split 4")
        term.keys("p")
        term.wait_for(r"Ready to program")
        term.text("y")
        # The COUNTER: the last address programmed.
        screen = term.wait_until([r"#4 Verify OK", r"01FFFF"], [], timeout=120)
        for socket in range(1, 5):
            self.assertIn(f"#{socket} Verify OK !", screen)
        # Each chip holds every fourth byte of the buffer: the image read,
        # then the zeros after it.
        for socket in range(1, 5):
            chip = self.dump(socket)
            expected = bytes(image[4 * d + socket - 1] for d in range(size // 4)) + bytes(size - size // 4)
            self.assertEqual(chip, expected, f"socket {socket}")
        term.keys("Escape")
        term.wait_until([r"Device start addr"], [r"Ready to program"])
        settle()
        term.keys("v")
        term.wait_for(r"Ready to verify")
        term.text("y")
        screen = term.wait_for(r"#4 Verify OK", timeout=120)
        self.assertIn("#1 Verify OK !", screen)
        term.keys("Escape")
        term.wait_until([r"Device start addr"], [r"Ready to verify"])
        settle()
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)

    def test_the_counter_moves_during_a_run_on_real_time(self):
        term = self.start()
        term.wait_for(r"^Select function \?")
        term.keys("p")
        term.wait_for(r"Ready to program")
        term.text("y")
        term.wait_for(r"Programming now")
        seen = set()
        deadline = time.monotonic() + 30  # a bound on a stall, not a speed
        while len(seen) < 3 and time.monotonic() < deadline:
            row = term.rows()[22]
            seen.add(row[72:78])
            time.sleep(0.2)
        self.assertGreaterEqual(len(seen), 3, seen)
        term.keys("Escape")
        term.wait_for(r"Terminated by user")
        term.keys("Escape")
        settle()  # a key right after ESC would make it a sequence
        term.wait_for(r"Device start addr")  # the main menu's panel, whole again
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)

    def test_dos_shell_runs_in_the_terminal_and_exit_brings_the_menu_back(self):
        self.env["COMSPEC"] = "/bin/sh"
        term = self.start()
        term.wait_for(r"^Select function \?")
        term.keys("1")
        here = os.path.realpath(self.dir)
        screen = term.wait_for(re.escape(here) + r">>")
        rows = [row.rstrip() for row in screen.split("\n")]
        # The line stands above the shell's first prompt.
        at = rows.index("Type EXIT to return to programmer menu")
        self.assertEqual(rows[at + 1], here + ">>")
        term.text("echo $PROMPT > shell.txt; pwd >> shell.txt")
        term.keys("Enter")
        term.text("exit")
        term.keys("Enter")
        term.wait_for(r"^Select function \?")
        rows = term.rows()
        for i, want in enumerate(MENU_ROWS):
            self.assertEqual(rows[i][:40].rstrip(), want, f"row {i}")
        self.assertEqual(self.read("shell.txt").decode(), "$P$G$G\n" + os.path.realpath(self.dir) + "\n")
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)

    def test_save_writes_a_range_of_the_buffer_to_a_file(self):
        term = self.start()
        term.wait_for(r"^Select function \?")
        term.keys("3")
        term.wait_for(r"File name: ")
        term.text("OUT.BIN")
        term.keys("Enter")
        term.wait_for(r"Start address\[000000\]: ")
        term.text("100")
        term.keys("Enter")
        term.wait_for(r"End address\[[0-9A-F]{6}\]: ")
        term.text("2FF")
        term.keys("Enter")
        term.wait_for(r"Ok !")
        # The buffer starts zeroed: the range is 200h bytes of it.
        self.assertEqual(self.read("OUT.BIN"), bytes(0x200))
        term.keys("Enter")
        term.wait_for(r"^Select function \?")
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)

    def test_the_editor_changes_a_byte_in_hex_and_one_in_ascii_and_d_shows_them(self):
        term = self.start()
        term.wait_for(r"^Select function \?")
        term.keys("4")
        term.wait_for(r"EDITING COMMAND SUMMARY")
        term.wait_for(r"^==$")
        term.text("E 100")
        term.keys("Enter")
        term.wait_for(r"^\[ESC\]: Back to command prompt, \[Ctrl X\]: Toggle between BINARY and ASCII")
        self.assertTrue(term.rows()[0].startswith("000100  00 00 00"))
        # 4 and 1 in the hexadecimal part; then Z in the character part of
        # the next byte.
        term.text("41")
        term.wait_for(r"^000100  41 00 .*A\.{15}$")
        term.keys("C-x", "Right")
        term.text("Z")
        term.wait_for(r"^000100  41 5A 00 .*AZ\.{14}$")
        settle()
        term.keys("Escape")
        term.wait_for(r"^==$")
        term.text("D 100,10F")
        term.keys("Enter")
        term.wait_until([r"^000100  41 5A 00 00 00 00 00 00 --00 00 00 00 00 00 00 00 AZ\.{14}$",
                         r"Press <ESC> to terminate display"], [])
        term.text("Q")
        term.keys("Enter")
        term.wait_for(r"^Select function \?")
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)

    def test_p_prints_on_the_first_ready_printer_and_a_command_that_ends_at_once_is_harmless(self):
        os.mkfifo(self.path("lpt1"))  # no reader: not ready
        term = self.start("--lpt=1:lpt1", "--lpt=2:printout.txt", "'--lpt=3:|exit 0'")
        term.wait_for(r"^Select function \?")
        term.keys("4")
        term.wait_for(r"^==$")
        for line in ("F 0,F,41", "P 0,1F", "P 10,1F"):
            term.text(line)
            term.keys("Enter")
            term.wait_for(r"^==$")
        line0 = b"000000  " + b"41 " * 8 + b"--" + b"41 " * 8 + b"A" * 16
        line1 = b"000010  " + b"00 " * 8 + b"--" + b"00 " * 8 + b"." * 16
        br = b"\r\n\r"
        self.assertEqual(self.read("printout.txt"), br + line0 + br + line1 + br + br + line1 + br)
        self.assertIn("Press <ESC> to terminate printing", term.screen())
        term.text("Q")
        term.keys("Enter")
        term.wait_for(r"^Select function \?")
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)

        # Only the command left: it ends before reading a byte, and kordex
        # goes on.
        os.remove(self.path("printout.txt"))
        term.close()  # the second kordex gets a terminal of its own; tearDown closes only the last
        term = self.start("--lpt=1:lpt1", "--lpt=2:missing/x.txt", "'--lpt=3:|exit 0'")
        term.wait_for(r"^Select function \?")
        term.keys("4")
        term.wait_for(r"^==$")
        for line in ("F 0,F,41", "P 0,FFFF"):
            term.text(line)
            term.keys("Enter")
            term.wait_for(r"^==$")
        term.text("C 0,F")
        term.keys("Enter")
        term.wait_for(r"^0410$")
        term.text("Q")
        term.keys("Enter")
        term.wait_for(r"^Select function \?")
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)

    def kordex_run(self, *args, timeout=120):
        """kordex run on this test's bench, without a terminal."""
        return subprocess.run([KORDEX, "run", *args], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, cwd=self.dir, timeout=timeout,
                              env={**os.environ, **self.env})

    def test_kordex_run_programs_four_chips_and_says_so_in_its_status(self):
        image = bytes((i * 7 + 3) & 0xFF for i in range(128 * 1024))
        self.write("img.bin", image)
        job = ["--sim-speed=virtual", "--device=GENERAL:27010/C010", "--file=img.bin"]
        done = self.kordex_run(*job, "--json=-", "auto")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("result  PASSED  passed: 1 2 3 4  failed: none\n", done.stdout)
        for n in range(1, 5):
            self.assertEqual(self.sim("dump", str(n), f"chip{n}.bin").returncode, 0)
            self.assertEqual(self.read(f"chip{n}.bin"), image)
        self.assertEqual(done.stderr, "")  # nothing unsafe, no progress off a terminal

        # A stuck bit in socket 3: status 1, its line, the others pass.
        for n in range(1, 5):
            self.sim("erase", str(n))
        self.assertEqual(self.sim("fault", "3", "stuck", "5", "01").returncode, 0)
        self.write("img.bin", bytes([0xFE] * 16) + image[16:])
        failed = self.kordex_run(*job, "program")
        self.assertEqual(failed.returncode, 1, failed.stderr)
        self.assertIn("socket 3  program  REJECTED at 000005  expected FE read FF (bit 0 never programmed)\n",
                      failed.stdout)
        self.assertIn("passed: 1 2 4  failed: 3", failed.stdout)

        # A recipe locks the file: once it changes, nothing is done.
        self.assertEqual(subprocess.run([KORDEX, "recipe", "job.toml", "--file=img.bin",
                                         "--device=GENERAL:27010/C010", "verify"], cwd=self.dir,
                                        capture_output=True, timeout=60).returncode, 0)
        self.assertEqual(self.kordex_run("--sim-speed=virtual", "--recipe=job.toml").returncode, 1)
        self.write("img.bin", image)
        changed = self.kordex_run("--sim-speed=virtual", "--recipe=job.toml")
        self.assertEqual(changed.returncode, 2)
        self.assertRegex(changed.stderr, r"has changed: its SHA-256 is [0-9a-f]{64}, the recipe's [0-9a-f]{64}\n$")
        self.assertEqual(changed.stdout, "")
        bad = self.kordex_run("--sim-speed=virtual", "burn")
        self.assertEqual((bad.returncode, bad.stdout), (2, ""))

    def test_kordex_run_loads_hashes_and_records_the_bytes_of_its_one_open(self):
        """The job's file replaced at any moment (an LD_PRELOAD shim renames
        another file over it just before a chosen open): what is checked
        against the recipe, programmed and recorded is what the one open
        read."""
        import hashlib
        import sqlite3
        shim = os.environ.get("KORDEX_TEST_SWAP_SHIM", "")
        self.assertTrue(os.path.isfile(shim), "the swap shim is built with the tests: " + shim)
        original = bytes((i * 7 + 3) & 0xFF for i in range(128 * 1024))
        other = bytes((i * 11 + 1) & 0xFF for i in range(128 * 1024))
        image = self.path("img.bin")
        self.write("img.bin", original)
        made = subprocess.run([KORDEX, "recipe", self.path("job.toml"), "--file=" + image,
                               "--device=GENERAL:27010/C010", "program"], cwd=self.dir, capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(made.returncode, 0, made.stderr)

        def swapped(at, *words):
            for n in range(1, 5):
                self.sim("erase", str(n))
            self.write("img.bin", original)
            self.write("other.bin", other)
            asan = os.environ.get("ASAN_OPTIONS", "")
            env = {**os.environ, **self.env, "LD_PRELOAD": shim, "KORDEX_SWAP_PATH": image,
                   "KORDEX_SWAP_WITH": self.path("other.bin"), "KORDEX_SWAP_AT": str(at),
                   "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}
            return subprocess.run([KORDEX, "run", "--sim-speed=virtual", *words], capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, cwd=self.dir, timeout=120, env=env)

        def chips():
            """The chips' SHA-256s (a failure shows four lines, not 512 KB)."""
            for n in range(1, 5):
                self.assertEqual(self.sim("dump", str(n), f"chip{n}.bin").returncode, 0)
            return [hashlib.sha256(self.read(f"chip{n}.bin")).hexdigest() for n in range(1, 5)]

        def last_recorded_hash():
            database = sqlite3.connect(os.path.join(self.state_holder.name, "kordex", "record.sqlite"))
            try:
                return database.execute("SELECT file_sha256 FROM operations ORDER BY id DESC").fetchone()[0]
            finally:
                database.close()

        recipe = "--recipe=" + self.path("job.toml")
        job = ["--device=GENERAL:27010/C010", "--file=" + image, "program"]
        # Swapped before the second open, which kordex never makes: the bytes
        # of the first are checked, programmed and recorded.
        for words in ([recipe], job):
            done = swapped(2, *words)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(chips(), [hashlib.sha256(original).hexdigest()] * 4, words)
            self.assertEqual(last_recorded_hash(), hashlib.sha256(original).hexdigest(), words)
        # Swapped before the one open: the recipe refuses what was read, and
        # the chips stay blank.
        refused = swapped(1, recipe)
        self.assertEqual(refused.returncode, 2, refused.stderr)
        self.assertIn("has changed: its SHA-256 is " + hashlib.sha256(other).hexdigest(), refused.stderr)
        self.assertEqual(chips(), [hashlib.sha256(b"\xff" * (128 * 1024)).hexdigest()] * 4)

    def test_kordex_run_is_refused_on_a_card_another_kordex_drives_and_stops_on_sigterm(self):
        term = self.start()
        term.wait_for(r"^Select function \?")
        other = temporary_directory()
        try:
            refused = subprocess.run([KORDEX, "run", "--sim-dir=" + self.sim_dir, "--device=GENERAL:27010/C010",
                                      "blank"], capture_output=True, text=True, cwd=other.name, timeout=30,
                                     stdin=subprocess.DEVNULL)
        finally:
            other.cleanup()
        self.assertEqual(refused.returncode, 3, refused.stderr)
        self.assertEqual(refused.stdout, "")
        self.assertEqual(len(refused.stderr.splitlines()), 1, refused.stderr)
        term.keys("q")
        self.assertEqual(term.exit_status(), 0)

        # Real time: a 1 MB program step takes long enough to be stopped.
        self.write("big.bin", bytes((i * 13) & 0xFF for i in range(1 << 20)))
        run = subprocess.Popen([KORDEX, "run", "--device=INTEL:27C080", "--file=big.bin", "program"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=self.dir,
                               stdin=subprocess.DEVNULL, env={**os.environ, **self.env})
        time.sleep(2.0)
        run.send_signal(signal.SIGTERM)
        out, err = run.communicate(timeout=30)
        self.assertEqual(run.returncode, 143, err)
        self.assertIn("socket 1  program  STOPPED at ", out)
        self.assertEqual(err, "")  # the card reset: nothing unsafe reported
        status = self.sim("status")
        self.assertEqual(status.returncode, 0)

    def test_kordex_run_shows_its_progress_on_a_terminal_and_sigint_stops_it(self):
        self.write("big.bin", bytes((i * 13) & 0xFF for i in range(1 << 20)))
        term = self.start("run", "--device=INTEL:27C080", "--file=big.bin", "program")
        term.wait_for(r"program \[[#.]{30}\] [0-9A-F]{6}  \d+ addresses/s", timeout=30)
        # As Ctrl+C would, but to kordex alone (the terminal's shell stays to
        # tell its status).
        os.kill(term.program_pid(), signal.SIGINT)
        screen = term.wait_for(r"^result  STOPPED", timeout=30)
        self.assertIn("socket 4  program  STOPPED at ", screen)
        self.assertEqual(term.exit_status(), 130)

    def test_the_record_keeps_every_finished_operation_when_kordex_run_is_killed(self):
        import sqlite3
        self.write("big.bin", bytes((i * 13) & 0xFF for i in range(1 << 20)))
        run = subprocess.Popen([KORDEX, "run", "--device=INTEL:27C080", "--file=big.bin", "--sim-speed=virtual",
                                "blank", "verify", "program"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=self.dir,
                               stdin=subprocess.DEVNULL, env={**os.environ, **self.env})
        # Two steps done (their eight lines after the job's two), then the
        # kill in the third.
        lines = [run.stdout.readline() for _ in range(10)]
        self.assertTrue(lines[9].startswith("socket 4  verify"), lines)
        run.send_signal(signal.SIGKILL)
        run.wait(timeout=30)
        database = sqlite3.connect(os.path.join(self.state_holder.name, "kordex", "record.sqlite"))
        try:
            self.assertEqual(database.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            operations = [row[0] for row in database.execute("SELECT operation FROM operations ORDER BY id")]
            self.assertEqual(operations[:2], ["blank", "verify"])
            counts = database.execute("SELECT operation_id, COUNT(*) FROM socket_results GROUP BY operation_id")
            self.assertTrue(all(n == 4 for _, n in counts))
        finally:
            database.close()

    def test_kordex_run_whose_reader_goes_stops_with_status_1_and_the_card_reset(self):
        import sqlite3
        self.write("big.bin", bytes((i * 13) & 0xFF for i in range(1 << 20)))
        # Real time: the program step of 1 MB takes minutes, so the reader
        # goes in the middle of it however busy the machine is.
        run = subprocess.Popen([KORDEX, "run", "--device=INTEL:27C080", "--file=big.bin", "blank", "program"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=self.dir,
                               stdin=subprocess.DEVNULL, env={**os.environ, **self.env})
        # As `| head -6` would: the job's lines and the blank check's, then the
        # reader goes while the program step runs.
        lines = [run.stdout.readline() for _ in range(6)]
        self.assertTrue(lines[5].startswith("socket 4  blank    passed"), lines)
        run.stdout.close()
        err = run.stderr.read()
        run.stderr.close()
        self.assertEqual(run.wait(timeout=120), 1, err)
        self.assertEqual(err, "kordex run: standard output was closed: the job stopped there, with the card reset\n")
        status = self.sim("status").stdout
        for n in range(1, 5):
            self.assertIn(f"socket {n} power: supply off, programming voltage off\n", status)
        self.assertIn("driven by: none", status)
        self.assertNotIn("guardian (process", err)  # kordex ended by its own shutdown
        # The program step stopped before its end: the last cells still blank.
        self.assertEqual(self.sim("dump", "1", "chip1.bin").returncode, 0)
        self.assertEqual(self.read("chip1.bin")[-1], 0xFF)
        database = sqlite3.connect(os.path.join(self.state_holder.name, "kordex", "record.sqlite"))
        try:
            rows = database.execute("SELECT o.operation, s.result FROM operations o JOIN socket_results s "
                                    "ON s.operation_id = o.id ORDER BY o.id, s.socket").fetchall()
        finally:
            database.close()
        self.assertEqual(rows, [("blank", "passed")] * 4 + [("program", "stopped")] * 4)

    def test_each_start_runs_a_gang_for_each_press_of_kordex_sim_press(self):
        self.write("img.bin", bytes((i * 5 + 1) & 0xFF for i in range(128 * 1024)))
        run = subprocess.Popen([KORDEX, "run", "--device=GENERAL:27010/C010", "--file=img.bin", "--sim-speed=virtual",
                                "--each-start", "program"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=self.dir,
                               stdin=subprocess.DEVNULL, env={**os.environ, **self.env})
        seen = []

        def until(text):
            for line in run.stdout:
                seen.append(line)
                if line.startswith(text):
                    return
            self.fail(f"{text!r} never came: {seen}")

        until("waiting for the start key (gang 1)")
        for gang in (2, 3):
            for n in range(1, 5):
                self.sim("erase", str(n))
            self.assertEqual(self.sim("press").returncode, 0)
            until(f"waiting for the start key (gang {gang})")
        run.send_signal(signal.SIGINT)
        rest, err = run.communicate(timeout=30)
        text = "".join(seen) + rest
        self.assertEqual(run.returncode, 0, err)
        self.assertEqual(text.count("    ####  SOCKET 3   PASS  ####"), 2, text)
        self.assertIn("gangs  2  passed 2  failed 0\n", text)
        self.assertEqual(err, "")


def settle():
    """Time for the program to have drawn what it draws next, and for a lone
    ESC to be taken as ESC rather than as the start of a key's sequence."""
    time.sleep(0.5)


def choose_atmel(term):
    """From the main menu, manufacturer 2 (ATMEL) with key M, and back."""
    term.wait_for(r"^Select function \?")
    term.keys("m")
    term.wait_for(r"SELECT NUMBER \?")
    term.text("2")
    term.keys("Enter")
    term.wait_for(r"\*Mfr\.: ATMEL")
    term.keys("Enter")


def port_access_granted():
    """Whether this process may have the card's ports (then kordex would
    start, and there is no refusal to see)."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.ioperm(0x200, 0x100, 1) == 0
    except (AttributeError, OSError):
        return False


if __name__ == "__main__":
    tmux_driver.main(globals())
