#!/usr/bin/env python3
"""The install window on the display, driven as a user would drive it.

    windows_ui_test.py HOST.exe HOST_UI.exe POST.exe SCREENSHOT_DIR [TEST_NAME...]

HOST.exe shows the install window with the installer's own configuration, HOST_UI.exe
with a configuration whose "installer_ui" object changes the install button and leaves
the folder editable; POST.exe posts a window message to it from outside. Runs under
tools/own-display.sh (a display, a Wine prefix and a wineserver of its own, so that the
cases run side by side as parts of the suite), or under tools/run-tests.sh. Screenshots
are kept in SCREENSHOT_DIR.

No wait here is a fixed pause: each one waits, within a bound, for the state that is
checked next: a window of the expected size, a screenshot in which the control is
painted, a log line, the process's end, a file. A case that can meet a box (the
signature note, the "already installing" note, the close prompt) waits for the box and
answers it before anything else.
"""
import ctypes
import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HOST, HOST_UI, POST, SHOTS = sys.argv[1:5]
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'wine-run.sh')
FRAME_LEFT, FRAME_TOP, FRAME = 39, 27, 78
BLUE = (0x33, 0x70, 0xFF)
WHITE = (255, 255, 255)
# Bounds of the waits: generous, since a loaded machine is slow; a wait ends as soon as
# its state is there.
WINDOW_TIMEOUT = 90
STATE_TIMEOUT = 60


def sh(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout


START = time.monotonic()


def wait_for(what, probe, timeout=STATE_TIMEOUT, interval=0.1):
    """probe()'s first true value; an AssertionError naming what once timeout seconds pass.
    Each wait is logged with its length, for a failure's output to show where time went."""
    begin = time.monotonic()
    while True:
        value = probe()
        now = time.monotonic()
        if value:
            print(f'{now - START:7.2f} s: {what} after {now - begin:.2f} s', file=sys.stderr)
            return value
        if now - begin > timeout:
            print(f'{now - START:7.2f} s: {what}: not within {timeout} s', file=sys.stderr)
            raise AssertionError(f'{what}: not within {timeout} s')
        time.sleep(interval)


class Watch:
    """The names made directly in a folder (inotify), however briefly they stayed."""

    def __init__(self, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, path.encode(), 0x100 | 0x80) < 0:  # IN_CREATE, IN_MOVED_TO
            raise OSError(ctypes.get_errno(), f'inotify on {path}')

    def names(self):
        found = []
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return found
            at = 0
            while at < len(data):
                _, _, _, length = struct.unpack_from('iIII', data, at)
                found.append(data[at + 16:at + 16 + length].rstrip(b'\0').decode(errors='replace'))
                at += 16 + length

    def close(self):
        os.close(self.fd)


def drive_c(*parts):
    return os.path.join(os.environ['WINEPREFIX'], 'drive_c', *parts)


def target_dir(name):
    """A folder of the test prefix's drive C whose parent exists, so the window takes it."""
    os.makedirs(drive_c('orvel-ui', *name.split('\\')), exist_ok=True)
    return f'--target_dir=C:\\orvel-ui\\{name}'


class Host:
    """One host process with its own log folder."""

    def __init__(self, *switches, exe=HOST, signature_check=False):
        self.log_dir = tempfile.mkdtemp(prefix='orvel-ui-')
        ignore = [] if signature_check else ['--ignore_signature=1']
        # What Wine and wine-run.sh say, for a host that ends before its window shows.
        self.output_path = self.log_dir + '.out'
        with open(self.output_path, 'wb') as output:
            self.process = subprocess.Popen(
                ['bash', WINE_RUN, exe, *ignore, f'--log_dir=Z:{self.log_dir}', *switches],
                stdout=output, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def log(self):
        text = ''
        for name in os.listdir(self.log_dir):
            with open(os.path.join(self.log_dir, name), encoding='utf-8', errors='replace') as f:
                text += f.read()
        return text

    def ended(self):
        """Why the host is no longer running, or None while it runs."""
        if self.process.poll() is None:
            return None
        with open(self.output_path, encoding='utf-8', errors='replace') as f:
            output = f.read()[-600:]
        return f'the host ended with {self.process.returncode}; its output: {output!r}; its log: {self.log()[-900:]}'

    def wait_log(self, needle, timeout=STATE_TIMEOUT):
        """Whether the log shows the needle within timeout seconds; false at once when
        the host has ended without writing it."""
        def written():
            if needle in self.log():
                return True
            if self.ended():
                return needle in self.log() or 'ended'
            return False
        try:
            return wait_for(needle, written, timeout) is True
        except AssertionError:
            return False

    def window(self, size):
        """The id and geometry of the window of this size once it shows; fails at once
        when the host has ended."""
        def shown():
            found = next(((wid, g) for wid, g in windows().items() if g[2:] == size), None)
            if not found and self.ended():
                raise AssertionError(f'no window of size {size}: {self.ended()}')
            return found
        try:
            return wait_for(f'a window of size {size}', shown, WINDOW_TIMEOUT, 0.2)
        except AssertionError as error:
            # What did show, and how far the host came, for a failure to explain itself.
            names = [sh('xdotool', 'getwindowname', wid, check=False).strip()
                     for wid in sh('xdotool', 'search', '--name', '.', check=False).split()[:30]]
            print_host_backtraces()
            raise AssertionError(f'{error}; windows titled Mivo: {windows()}; all named windows: '
                                 f'{names}; the host\'s log: {self.log()[-1500:]}') from None

    def wait_started(self):
        """Until the window's start checks have run and shown no box: the last of them
        logs its search for running copies of the product."""
        if not self.wait_log('InstallUtils::Install, find process finish', WINDOW_TIMEOUT):
            found = windows()
            for i, geometry in enumerate(found.values()):
                shot(f'unexpected_{i}', geometry)
            raise AssertionError(f'the start checks did not end ({len(found)} window(s) shown): '
                                 f'{self.ended() or self.log()[-900:]}')

    def wait_exit(self, timeout=STATE_TIMEOUT):
        """The host's exit code once it has ended."""
        return wait_for('the host ends', lambda: self.process.poll() is not None, timeout) and self.process.returncode

    def windows_pids(self):
        """The ids of the Windows process (and of wine-run.sh) that run this host."""
        pids = []
        for entry in os.listdir('/proc'):
            if not entry.isdigit():
                continue
            try:
                with open(f'/proc/{entry}/cmdline', 'rb') as f:
                    if self.log_dir.encode() in f.read():
                        pids.append(int(entry))
            except OSError:
                pass
        return pids

    def close(self):
        # The Windows process may outlive wine-run.sh: it is ended by its command line.
        if self.process.poll() is None or self.windows_pids():
            mine = set(self.windows_pids())
            shown = [wid for wid in windows() if window_pid(wid) in mine]
            for pid in mine:
                if pid != self.process.pid:
                    try:
                        os.kill(pid, 9)
                    except OSError:
                        pass
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=30)
            # Its windows go with it before the next case looks for windows.
            wait_for('the closed host\'s windows go', lambda: not set(shown) & set(windows()), 30)
        shutil.rmtree(self.log_dir, ignore_errors=True)
        os.remove(self.output_path)


def window_pid(wid):
    out = sh('xdotool', 'getwindowpid', wid, check=False).strip()
    return int(out) if out.isdigit() else None


def print_host_backtraces():
    """Where every thread of the host processes stands (Wine's debugger), for a host that
    seems stuck; printed to stderr."""
    try:
        out = subprocess.run(['wine', 'winedbg', '--command', 'bt all'], capture_output=True,
                             text=True, errors='replace', timeout=60, stdin=subprocess.DEVNULL).stdout
    except subprocess.TimeoutExpired:
        print('winedbg did not answer within 60 s', file=sys.stderr)
        return
    keep = False
    for line in out.splitlines():
        if line.startswith('Backtracing for thread'):
            keep = 'OrvelWindowHost' in line
        if keep:
            print(line, file=sys.stderr)


def windows():
    """Visible windows titled Mivo as {id: (x, y, w, h)}."""
    found = {}
    ids = sh('xdotool', 'search', '--onlyvisible', '--name', '^Mivo$', check=False).split()
    for wid in ids:
        # A window may go between the search and this question.
        out = sh('xdotool', 'getwindowgeometry', '--shell', wid, check=False)
        geometry = dict(line.split('=') for line in out.split() if '=' in line)
        if all(k in geometry for k in ('X', 'Y', 'WIDTH', 'HEIGHT')):
            found[wid] = tuple(int(geometry[k]) for k in ('X', 'Y', 'WIDTH', 'HEIGHT'))
    return found


class Shot:
    """A screenshot of a rectangle of the screen, kept as a PNG, with its pixels."""

    def __init__(self, path):
        self.path = path
        data = subprocess.run(['convert', path, '-depth', '8', 'ppm:-'], check=True, capture_output=True).stdout
        # P6, width, height, 255, then the pixels.
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1:]

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return (-1000, -1000, -1000)
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def region(self, x, y, w, h):
        rows = []
        for row in range(max(y, 0), min(y + h, self.height)):
            i = (row * self.width + max(x, 0)) * 3
            rows.append(self.pixels[i:i + (min(x + w, self.width) - max(x, 0)) * 3])
        return b''.join(rows)

    def ink(self, x, y, w, h):
        """Share of dark pixels in a region (text strokes on a light background): gray
        below three quarters of white, as ImageMagick's -threshold 75% sees it."""
        data = self.region(x, y, w, h)
        count = len(data) // 3
        if not count:
            return 0.0
        dark = sum(1 for i in range(0, len(data), 3)
                   if 0.212656 * data[i] + 0.715158 * data[i + 1] + 0.072186 * data[i + 2] <= 191.25)
        return dark / count


def shot(name, geometry):
    x, y, w, h = geometry
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + '.png')
    sh('import', '-window', 'root', '-crop', f'{w}x{h}+{x}+{y}', '+repage', path)
    return Shot(path)


def shot_until(name, geometry, ready, what, timeout=STATE_TIMEOUT):
    """The first screenshot for which ready(shot) holds: a window is painted after it
    shows, and a layout change or a click some time after it is made."""
    last = [None]

    def take():
        last[0] = shot(name, geometry)
        return last[0] if ready(last[0]) else None
    try:
        return wait_for(what, take, timeout, 0.05)
    except AssertionError as e:
        raise AssertionError(f'{e} (last screenshot {last[0] and last[0].path})') from None


def near(color, expected, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(color, expected))


def click(geometry, x, y):
    sh('xdotool', 'mousemove', str(geometry[0] + x), str(geometry[1] + y), 'click', '1')


def press(geometry, *keys):
    """Keys to the window under the pointer, which rests on an empty spot of its title row.
    A click there first gives it the keyboard: on a slow machine a box just shown may not
    have taken the focus yet."""
    sh('xdotool', 'mousemove', str(geometry[0] + FRAME_LEFT + 20), str(geometry[1] + FRAME_TOP + 8), 'click', '1')
    sh('xdotool', 'key', '--delay', '40', *keys)


def post(window_class, message, wparam, lparam=0):
    """A window message from another process, as the system sends it."""
    return subprocess.run(['bash', WINE_RUN, POST, window_class, str(message), str(wparam), str(lparam)],
                          capture_output=True, timeout=120).returncode


def box_buttons(picture, box):
    """Centres of the box's "yes" (blue) and "no" (left of it) buttons, found by colour;
    None while the box shows no blue button (not painted yet)."""
    for y in range(box[3] - 51 - 16 - 18, box[3] // 2, -2):
        blue = [x for x in range(FRAME_LEFT, box[2] - FRAME_LEFT, 2) if near(picture.pixel(x, y), BLUE, 60)]
        if blue:
            yes = ((blue[0] + blue[-1]) // 2, y)
            return yes, (yes[0] - (blue[-1] - blue[0]) - 12, y)
    return None


def wait_box(main_id, name):
    """The box shown over the window main_id (narrower than it), once it is painted: its
    id, its geometry, its screenshot and its buttons."""
    def find():
        found = windows()
        main = found.get(main_id)
        return main and next(((w, g) for w, g in found.items() if w != main_id and g[2] < main[2]), None)
    box_id, box = wait_for('a box over the window', find, WINDOW_TIMEOUT, 0.2)
    picture = shot_until(name, box, lambda s: box_buttons(s, box), 'the box shows its button')
    # The box's final place and size are those it is painted at.
    box = windows().get(box_id, box)
    return box_id, box, picture, box_buttons(picture, box)


class Layout:
    """Pixel positions of the download window's controls at a scale."""

    def __init__(self, scale):
        self.s = scale / 100.0

    def at(self, x, y):
        return FRAME_LEFT + int(x * self.s), FRAME_TOP + int(y * self.s)

    def size(self, height):
        return int(640 * self.s) + FRAME, int(height * self.s) + FRAME

    # Content rows: title 40, icon 47 + 130, name 2 + 18 + 2, start panel from 28 down.
    def start_button(self):
        return self.at(320 - 40, 239 + 28 + 16)

    def option_switch(self, expanded):
        return self.at(320, 239 + 28 + 32 + (30 + 28 + 3 + 15 + 5 + 13 if expanded else 35) + 22 + 6)

    def option_switch_region(self):
        x, y = self.option_switch(False)
        return x - int(40 * self.s), y - int(6 * self.s), int(80 * self.s), int(12 * self.s)

    def shortcut_row(self):
        return self.at(320, 239 + 28 + 32 + 30 + 28 + 3 + 15 + 5 + 6)

    # Progress page: the panel (bar 6, gap 12, texts 18) ends 16 above the content's end.
    def progress_bar(self, fraction):
        return self.at(16 + int(608 * fraction), 400 - 16 - 36 + 3)

    def status_row(self):
        x, y = self.at(16, 400 - 16 - 18)
        return x, y, int(600 * self.s), int(18 * self.s)


class InstallWindowTest(unittest.TestCase):
    def setUp(self):
        self.hosts = []

    def tearDown(self):
        self.close_hosts()

    def close_hosts(self):
        for host in self.hosts:
            host.close()
        self.hosts = []

    def each(self, check, cases):
        """check(**case) for each case as a subtest, whose hosts end with it."""
        for case in cases:
            with self.subTest(**case):
                try:
                    check(**case)
                finally:
                    self.close_hosts()

    def host(self, *switches, exe=HOST, signature_check=False):
        host = Host(*switches, exe=exe, signature_check=signature_check)
        self.hosts.append(host)
        return host

    # The installation in each language, at 100 and 150 percent: one case a language, so
    # that the suite runs them side by side.
    def test_install_from_click_to_finish_en(self):
        self.install_in('en')

    def test_install_from_click_to_finish_cn(self):
        self.install_in('cn')

    def test_install_from_click_to_finish_jp(self):
        self.install_in('jp')

    def install_in(self, lang):
        self.each(self.run_install, [dict(lang=lang, scale=scale) for scale in (100, 150)])

    def run_install(self, lang, scale):
        L = Layout(scale)
        name = f'{lang}_{scale}'
        hold = tempfile.mktemp(prefix='orvel-ui-hold-')
        self.addCleanup(lambda: os.path.exists(hold) and os.remove(hold))
        host = self.host(f'--lang={lang}', f'--scale={scale}', '--scripted_install=ok',
                         f'--scripted_hold=Z:{hold}', target_dir(name))
        wid, geometry = host.window(L.size(400))
        host.wait_started()
        start = shot_until(f'start_{name}', geometry,
                           lambda s: near(s.pixel(*L.start_button()), BLUE) and s.ink(*L.option_switch_region()) > 0.02,
                           'the install button and the option switch are painted')
        self.assertTrue(near(start.pixel(*L.start_button()), BLUE), 'install button where the layout puts it')
        self.assertGreater(start.ink(*L.option_switch_region()), 0.02, 'the option switch shows its text')

        click(geometry, *L.option_switch(False))
        geometry = host.window(L.size(460))[1]
        row = L.shortcut_row()
        region = (FRAME_LEFT, row[1] - int(7 * L.s), int(640 * L.s), int(14 * L.s))
        expanded = shot_until(f'expanded_{name}', geometry, lambda s: s.ink(*region) > 0.02,
                              'the desktop shortcut option shows its text')
        # The check box is the row's first mark from the left.
        box_x = next(x for x in range(FRAME_LEFT + 20, geometry[2] // 2, 2)
                     if not near(expanded.pixel(x, row[1]), WHITE, 30))
        click(geometry, box_x + int(3 * L.s), row[1])
        before = expanded.region(*region)
        shot_until(f'unticked_{name}', geometry, lambda s: s.region(*region) != before,
                   'the desktop shortcut option toggles')

        click(geometry, *L.start_button())
        geometry = host.window(L.size(400))[1]
        self.assertTrue(host.wait_log('CDownloadWindow::_StartInstallThread install to'), host.log()[-600:])
        # The script holds at 40% until the file is there: the page shows that state.
        self.assertTrue(host.wait_log('ScriptedInstall holds'), host.log()[-600:])
        progress = shot_until(f'progress_{name}', geometry,
                              lambda s: near(s.pixel(*L.progress_bar(0.2)), BLUE, 60)
                              and s.ink(*L.status_row()) > 0.005,
                              'the bar filled to 40% and the speed and size lines')
        self.assertFalse(near(progress.pixel(*L.progress_bar(0.8)), BLUE, 60), 'the bar is not filled beyond 40%')
        open(hold, 'w').close()
        self.assertEqual(host.wait_exit(), 0)
        log = host.log()
        self.assertIn('_LaunchAgentAndQuit', log)
        self.assertIn('desktop link 0', log, 'the unticked option reaches the install')
        self.assertTrue(os.path.exists(drive_c('orvel-ui', name, 'Mivo', 'installed.txt')))

    def test_failure_shows_the_error_box_and_ends(self):
        self.each(self.check_failure,
                  [dict(lang='en', scale=100), dict(lang='cn', scale=150), dict(lang='jp', scale=100)])
        # A window that cannot be made, a second time either, ends the installer, rather
        # than leave a process that nobody sees waiting for ever.
        host = self.host('--lang=en', '--refuse_window_creation', target_dir('fail'))
        self.assertEqual(host.wait_exit(), 256 - 4)
        log = host.log()
        self.assertIn('the install window was not created, once more', log)
        self.assertIn('[ERRO]', log[log.index('once more'):])

    def check_failure(self, lang, scale):
        L = Layout(scale)
        host = self.host(f'--lang={lang}', f'--scale={scale}', '--scripted_install=fail', target_dir('fail'))
        wid, geometry = host.window(L.size(400))
        host.wait_started()
        shot_until(f'fail_start_{lang}_{scale}', geometry, lambda s: near(s.pixel(*L.start_button()), BLUE),
                   'the install button is painted')
        click(geometry, *L.start_button())
        self.assertTrue(host.wait_log('CDownloadWindow::Install failed, scripted download failure'), host.log()[-600:])
        _, box, picture, (yes, no) = wait_box(wid, f'error_{lang}_{scale}')
        self.assertEqual(box[2], int(272 * L.s) + FRAME, 'the box never grows wider')
        self.assertGreaterEqual(box[3], int(242 * L.s) + FRAME, 'a long message never makes it smaller')
        shot(f'error_cover_{lang}_{scale}', windows().get(wid, geometry))
        column = [(box[2] // 2, y) for y in range(box[3] // 2, box[3] - 51, 4)]
        blue = [p for p in column if near(picture.pixel(*p), BLUE, 60)]
        self.assertTrue(blue, 'the single exit button sits in the middle of the lower half')
        click(box, *blue[len(blue) // 2])
        self.assertEqual(host.wait_exit(), 0)

    def test_second_instance_finds_the_first_and_ends(self):
        first = self.host('--lang=en', target_dir('first'))
        first_id, _ = first.window(Layout(100).size(400))
        first.wait_started()
        second = self.host('--lang=en', target_dir('second'))
        # Where the first one's window cannot be found from its mutex, the second shows the
        # "already installing" note before it logs its end: the note is answered first.
        noted = False
        restarted = False

        def ended():
            nonlocal noted, second, restarted
            log = second.log()
            if 'CheckIsInstallerRunning terminate self' in log:
                return True
            if 'CheckIsInstallerRunning ShowRunningPropmtUI' in log and not noted:
                _, box, _, (yes, _) = wait_box(first_id, 'second_instance_note')
                click(box, *yes)
                noted = True
            why = second.ended()
            if why and 'CheckIsInstallerRunning' not in second.log():
                # Now and then Wine loses a new process before any of its code runs (no
                # log at all): that one is started once more; one that ran and ended
                # without its end is this test's failure.
                if restarted or log:
                    raise AssertionError(f'the second installer ended before its end: {why}')
                print(f'the second installer ended before it began ({why}); once more', file=sys.stderr)
                restarted = True
                second = self.host('--lang=en', target_dir('second'))
            return False
        try:
            wait_for('the second installer logs its end', ended, WINDOW_TIMEOUT, 0.2)
        except AssertionError as e:
            print_host_backtraces()
            raise AssertionError(f'{e}; the second: {second.ended() or second.log()[-900:]}') from None
        self.assertEqual(second.wait_exit(), 0)
        log = second.log()
        self.assertIn('CheckIsInstallerRunning start', log)
        self.assertTrue('CheckIsInstallerRunning find wnd:' in log or noted, log)
        self.assertNotIn('CheckIsInstallerRunning OK', log)
        self.assertIsNone(first.process.poll(), 'the first installer keeps running')

    def test_typed_folder_is_checked_and_installed_to(self):
        # The configuration leaves the folder editable. The window starts with a refused
        # folder (the options open with the error): too long, or one that cannot be made
        # (its parent is missing). Each text of `typed` is typed over the field and Install
        # clicked; the last one is installed to, below install_dir_name as a picked folder
        # is. Each key costs a repaint: the texts are kept short where the case allows.
        too_long = 'typed\\' + 'x' * 90
        unmakeable = 'C:\\orvel-ui\\absent\\deep\\Mivo'
        self.each(self.check_typed_folder, [
            dict(case='folder', refused=too_long, typed=['C:\\orvel-ui\\typed\\Mivo'],
                 installed='orvel-ui\\typed\\Mivo'),
            dict(case='name appended', refused=unmakeable, typed=['C:\\orvel-ui\\bare'],
                 installed='orvel-ui\\bare\\Mivo'),
            dict(case='drive root', refused=unmakeable, typed=['C:\\'], installed='Mivo'),
            # Typed back, the refused folder keeps Install disabled: its click installs nothing.
            dict(case='refused typed back', refused=unmakeable, typed=[unmakeable, 'C:\\orvel-ui\\retyped'],
                 installed='orvel-ui\\retyped\\Mivo'),
        ])

    def check_typed_folder(self, case, refused, typed, installed):
        L = Layout(100)
        marker = drive_c(*installed.split('\\'), 'installed.txt')
        self.assertFalse(os.path.exists(marker))
        # The checks make the install folder itself, not its parents.
        os.makedirs(os.path.dirname(os.path.dirname(marker)), exist_ok=True)
        switch = target_dir(refused) if refused.startswith('typed') else f'--target_dir={refused}'
        host = self.host('--lang=en', switch, '--scripted_install=ok', exe=HOST_UI)
        wid, geometry = host.window(L.size(460))
        self.assertTrue(host.wait_log('dir writable:'), host.log()[-600:])
        host.wait_started()
        error_row = (FRAME_LEFT, L.at(0, 239 + 28 + 32 + 30 + 28 + 3)[1], int(640 * L.s), 15)
        shot_until(f'typed_folder_refused_{case}', geometry, lambda s: s.ink(*error_row) > 0.01,
                   'the error text shows')
        shown = len(switch) + 8
        for text in typed:
            click(geometry, *L.at(320 - 100, 239 + 28 + 32 + 30 + 14))
            sh('xdotool', 'key', '--delay', '5', *['BackSpace'] * shown)
            sh('xdotool', 'type', '--delay', '20', text)
            shown = len(text) + 8
            shot(f'typed_folder_{case}', geometry)
            click(geometry, *L.start_button())
        self.assertTrue(host.wait_log('ScriptedInstall to'), host.log()[-900:])
        self.assertEqual(host.wait_exit(), 0)
        self.assertEqual(host.log().count('_StartInstallThread install to'), 1, host.log()[-900:])
        self.assertTrue(os.path.exists(marker), f'installed to C:\\{installed}: {host.log()[-900:]}')

    def test_dpi_change_rescales_content_and_keeps_the_frame(self):
        host = self.host('--lang=en', target_dir('dpi'))
        wid, geometry = host.window(Layout(100).size(400))
        host.wait_started()
        for dpi, scale in ((192, 200), (144, 150), (96, 100)):
            with self.subTest(dpi=dpi):
                self.assertEqual(post('OrvelInstallWindow', 0x02E0, dpi << 16 | dpi), 0)
                L = Layout(scale)
                host.window(L.size(400))

                # The window's size comes before its place and its repaint: each picture
                # is taken where the window stands then, until it shows the new layout.
                def repainted():
                    where = windows().get(wid)
                    if not where or where[2:] != L.size(400):
                        return None
                    picture = shot(f'dpi_{scale}', where)
                    ready = near(picture.pixel(*L.start_button()), BLUE) and \
                        picture.ink(*L.option_switch_region()) > 0.02
                    return picture if ready else None
                wait_for('the layout follows the scale', repainted, STATE_TIMEOUT, 0.05)
        self.assertIn('CBaseWindow::OnSetDPI to scale1=100, scale2=200, oldrect=', host.log())

    def test_message_box_results_by_button_and_key(self):
        host = self.host('--lang=en', target_dir('box'))
        wid, geometry = host.window(Layout(100).size(400))
        host.wait_started()
        # Esc on the install window asks whether to stop: Esc, "Continue" and "Exit".
        for answer, result in (('Escape', 2), ('yes', 0), ('no', 1)):
            with self.subTest(answer=answer):
                press(geometry, 'Escape')
                box_id, box, _, (yes, no) = wait_box(wid, f'close_prompt_{answer}')
                if answer == 'Escape':
                    press(box, 'Escape')
                else:
                    click(box, *(yes if answer == 'yes' else no))
                self.assertTrue(host.wait_log(f'CMessageBoxV2::ShowModal, type=0, result={result}'), host.log()[-600:])
                if result != 1:
                    wait_for('the box is gone', lambda: box_id not in windows())
                    self.assertEqual(list(windows()), [wid], 'the install window alone')
                    self.assertIsNone(host.process.poll(), 'the installer goes on')
        self.assertEqual(host.wait_exit(), 0)

    def test_bad_own_signature_shows_the_exit_box(self):
        # The host is not signed: its own check fails. Esc lets it go on, Exit ends it.
        self.each(self.check_signature_box, [dict(answer='Escape'), dict(answer='exit')])

    def check_signature_box(self, answer):
        host = self.host('--lang=en', target_dir('signature'), signature_check=True)
        self.assertTrue(host.wait_log('signatures error', WINDOW_TIMEOUT), host.log()[-600:])
        main, _ = host.window(Layout(100).size(400))
        box_id, box, picture, (yes, no) = wait_box(main, f'signature_{answer}')
        self.assertFalse(near(picture.pixel(*no), BLUE, 60), 'a single button')
        if answer == 'Escape':
            press(box, 'Escape')
            self.assertTrue(host.wait_log('CMessageBoxV2::ShowModal, type=1, result=2'), host.log()[-600:])
            # The start checks go on after the box: the last of them logs its end.
            host.wait_started()
            wait_for('the box is gone', lambda: box_id not in windows())
            self.assertIsNone(host.process.poll(), 'the installer goes on')
        else:
            click(box, *yes)
            self.assertEqual(host.wait_exit(), 0)
            self.assertIn('CMessageBoxV2::ShowModal, type=1, result=0', host.log())

    def test_leaving_without_installing_leaves_no_default_folder(self):
        # The default install folder is shown and checked, but made only for the write test
        # (and by the installation): left without installing, the installer leaves none, for
        # the current user or for all users; one that was there before stays.
        self.each(self.check_no_default_folder_left, [
            dict(way='close prompt', there=False, mode='cur_user'),
            dict(way='signature box', there=False, mode='cur_user'),
            dict(way='close prompt', there=False, mode='all_user'),
            dict(way='close prompt', there=True, mode='cur_user'),
        ])

    def check_no_default_folder_left(self, way, there, mode):
        if mode == 'all_user':
            parent = drive_c('Program Files')
            folder = os.path.join(parent, 'Mivo')
            shutil.rmtree(folder, ignore_errors=True)
        else:
            local = next(p for p in glob.glob(drive_c('users', '*', 'AppData', 'Local')) if '/Public/' not in p)
            parent = os.path.join(local, 'Mivo')
            folder = os.path.join(parent, 'Application')
            shutil.rmtree(parent, ignore_errors=True)
        if there:
            os.makedirs(folder)
        signature = way == 'signature box'
        host = self.host('--lang=en', f'--install_mode={mode}', signature_check=signature)
        if signature:
            self.assertTrue(host.wait_log('signatures error', WINDOW_TIMEOUT), host.log()[-600:])
        else:
            host.wait_started()
        # The folder passed its checks: the options stay closed.
        wid, geometry = host.window(Layout(100).size(400))
        self.assertEqual(os.path.isdir(folder), there, 'the window shows the default folder without making it')
        if not signature:
            press(geometry, 'Escape')
        _, box, _, (yes, no) = wait_box(wid, f'leave_by_{way.replace(" ", "_")}_{mode}')
        click(box, *(yes if signature else no))
        self.assertEqual(host.wait_exit(), 0)
        self.assertEqual(os.path.isdir(folder), there)
        if mode == 'cur_user':
            self.assertEqual(os.path.isdir(parent), there, 'nor its parent')

    def test_refused_folder_gets_nothing_made(self):
        # Machine-wide, a folder below one that everyone may change is refused. It is judged
        # before anything is made in it: neither the checks (a folder for the write test)
        # nor the folder picker (a folder to open at) make anything there, not even for a
        # moment; the picker opens at the default folder instead.
        shared = drive_c('orvel-ui', 'shared')
        os.makedirs(shared, exist_ok=True)
        os.chmod(shared, 0o777)
        watch = Watch(shared)
        self.addCleanup(watch.close)
        L = Layout(100)
        host = self.host('--lang=en', '--install_mode=all_user', '--target_dir=C:\\orvel-ui\\shared\\Mivo')
        wid, geometry = host.window(L.size(460))
        self.assertTrue(host.wait_log('dir writable:0'), host.log()[-900:])
        self.assertIn('may be changed by others, refused for all users', host.log())
        host.wait_started()
        self.assertEqual(watch.names(), [], 'nothing made for the checks')

        mine = set(host.windows_pids())
        click(geometry, *L.at(443, 343))  # the folder button at the end of the path field

        def picker():
            shown = sh('xdotool', 'search', '--onlyvisible', '--name', '.', check=False).split()
            return [w for w in shown if w != wid and window_pid(w) in mine]
        wait_for('the folder picker shows', picker, WINDOW_TIMEOUT, 0.2)
        self.assertEqual(watch.names(), [], 'nothing made for the picker')
        self.assertFalse(os.path.exists(os.path.join(shared, 'Mivo')))

    def test_configuration_overrides_change_controls(self):
        L = Layout(100)
        host = self.host('--lang=en', target_dir('overrides'), exe=HOST_UI)
        wid, geometry = host.window(L.size(400))
        host.wait_started()
        picture = shot_until('installer_ui_overrides', geometry,
                             lambda s: near(s.pixel(*L.start_button()), (0xE0, 0x20, 0x20)), 'bkcolor override applied')
        self.assertLess(picture.ink(*L.option_switch_region()), 0.005, 'the hidden option switch row is gone')


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
