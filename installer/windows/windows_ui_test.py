#!/usr/bin/env python3
"""The install window on the display, driven as a user would drive it.

    windows_ui_test.py HOST.exe HOST_UI.exe POST.exe SCREENSHOT_DIR

HOST.exe shows the install window with the installer's own configuration, HOST_UI.exe
with a configuration whose "installer_ui" object changes the install button and leaves
the folder editable; POST.exe posts a window message to it from outside. Runs under
tools/run-tests.sh (Wine prefix, Xvfb display). Screenshots are kept in SCREENSHOT_DIR.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HOST, HOST_UI, POST, SHOTS = sys.argv[1:5]
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'wine-run.sh')
FRAME_LEFT, FRAME_TOP, FRAME = 39, 27, 78
BLUE = (0x33, 0x70, 0xFF)


def sh(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout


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
        self.process = subprocess.Popen(
            ['bash', WINE_RUN, exe, *ignore, f'--log_dir=Z:{self.log_dir}', *switches],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def log(self):
        text = ''
        for name in os.listdir(self.log_dir):
            with open(os.path.join(self.log_dir, name), encoding='utf-8', errors='replace') as f:
                text += f.read()
        return text

    def wait_log(self, needle, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if needle in self.log():
                return True
            time.sleep(0.2)
        return False

    def wait_exit(self, timeout=60):
        return self.process.wait(timeout=timeout)

    def close(self):
        # The Windows process outlives wine-run.sh: end it through its window's owner.
        for wid in sh('xdotool', 'search', '--name', '^Mivo$', check=False).split():
            pid = sh('xdotool', 'getwindowpid', wid, check=False).strip()
            try:
                with open(f'/proc/{pid}/cmdline', 'rb') as f:
                    if self.log_dir.encode() in f.read():
                        os.kill(int(pid), 9)
            except (OSError, ValueError):
                pass
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
        shutil.rmtree(self.log_dir, ignore_errors=True)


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


def wait_windows(count, timeout=40, size=None):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = windows()
        if len(found) >= count and (size is None or any(g[2:] == size for g in found.values())):
            return found
        time.sleep(0.3)
    raise AssertionError(f'no {count} window(s) of size {size}: {windows()}')


def shot(name, geometry):
    x, y, w, h = geometry
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + '.png')
    time.sleep(0.6)  # the kit repaints after a posted message
    sh('import', '-window', 'root', '-crop', f'{w}x{h}+{x}+{y}', '+repage', path)
    return path


def shot_until(name, geometry, ready, tries=10):
    """A screenshot once ready(path) holds: a loaded machine repaints a layout change late."""
    for _ in range(tries):
        path = shot(name, geometry)
        if ready(path):
            break
    return path


def pixel(path, x, y):
    out = sh('convert', path, '-crop', f'1x1+{x}+{y}', '-depth', '8', 'txt:-')
    rgb = out.splitlines()[1].split('(')[1].split(')')[0].split(',')[:3]
    return tuple(int(float(v)) for v in rgb)


def ink(path, x, y, w, h):
    """Share of dark pixels in a region (text strokes on a light background)."""
    out = sh('convert', path, '-crop', f'{w}x{h}+{x}+{y}', '+repage', '-colorspace', 'gray', '-threshold', '75%',
             '-format', '%[fx:mean]', 'info:')
    return 1.0 - float(out)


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
                          capture_output=True, timeout=60).returncode


def box_buttons(path, box):
    """Centres of the box's "yes" (blue) and "no" (left of it) buttons, found by colour."""
    for y in range(box[3] - 51 - 16 - 18, box[3] // 2, -2):
        blue = [x for x in range(FRAME_LEFT, box[2] - FRAME_LEFT, 2) if near(pixel(path, x, y), BLUE, 60)]
        if blue:
            yes = ((blue[0] + blue[-1]) // 2, y)
            return yes, (yes[0] - (blue[-1] - blue[0]) - 12, y)
    raise AssertionError('no blue button in the box')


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
        for host in self.hosts:
            host.close()

    def host(self, *switches, exe=HOST, signature_check=False):
        host = Host(*switches, exe=exe, signature_check=signature_check)
        self.hosts.append(host)
        return host

    def test_install_from_click_to_finish_in_each_language_and_scale(self):
        for lang in ('en', 'cn', 'jp'):
            for scale in (100, 150):
                with self.subTest(lang=lang, scale=scale):
                    try:
                        self.run_install(lang, scale)
                    finally:
                        for host in self.hosts:
                            host.close()

    def run_install(self, lang, scale):
        L = Layout(scale)
        name = f'{lang}_{scale}'
        host = self.host(f'--lang={lang}', f'--scale={scale}', '--scripted_install=ok', '--scripted_pause_ms=3000',
                         target_dir(name))
        wid, geometry = next(iter(wait_windows(1, size=L.size(400)).items()))
        start = shot(f'start_{name}', geometry)
        self.assertTrue(near(pixel(start, *L.start_button()), BLUE), 'install button where the layout puts it')
        x, y = L.option_switch(False)
        self.assertGreater(ink(start, x - int(40 * L.s), y - int(6 * L.s), int(80 * L.s), int(12 * L.s)), 0.02,
                           'the option switch shows its text')

        click(geometry, *L.option_switch(False))
        geometry = wait_windows(1, size=L.size(460))[wid]
        row = L.shortcut_row()
        region = (FRAME_LEFT, row[1] - int(7 * L.s), int(640 * L.s), int(14 * L.s))
        expanded = shot_until(f'expanded_{name}', geometry, lambda path: ink(path, *region) > 0.02)
        self.assertGreater(ink(expanded, *region), 0.02, 'the desktop shortcut option shows its text')
        # The check box is the row's first mark from the left.
        box_x = next(x for x in range(FRAME_LEFT + 20, geometry[2] // 2, 2)
                     if not near(pixel(expanded, x, row[1]), (255, 255, 255), 30))
        click(geometry, box_x + int(3 * L.s), row[1])
        crop = f'{region[2]}x{region[3]}+{region[0]}+{region[1]}'
        before = sh('convert', expanded, '-crop', crop, '+repage', '-format', '%#', 'info:')
        for _ in range(10):  # a loaded machine repaints late
            unticked = shot(f'unticked_{name}', geometry)
            after = sh('convert', unticked, '-crop', crop, '+repage', '-format', '%#', 'info:')
            if after != before:
                break
        self.assertNotEqual(before, after, 'the desktop shortcut option toggles')

        click(geometry, *L.start_button())
        geometry = wait_windows(1, size=L.size(400))[wid]
        self.assertTrue(host.wait_log('CDownloadWindow::_StartInstallThread install to'), host.log()[-600:])
        time.sleep(3.0)
        progress = shot(f'progress_{name}', geometry)
        self.assertTrue(near(pixel(progress, *L.progress_bar(0.2)), BLUE, 60), 'the bar is filled to 40%')
        self.assertFalse(near(pixel(progress, *L.progress_bar(0.8)), BLUE, 60), 'and not beyond')
        self.assertGreater(ink(progress, *L.status_row()), 0.005, 'speed and size lines show')
        self.assertEqual(host.wait_exit(60), 0)
        log = host.log()
        self.assertIn('_LaunchAgentAndQuit', log)
        self.assertIn('desktop link 0', log, 'the unticked option reaches the install')
        self.assertTrue(os.path.exists(drive_c('orvel-ui', name, 'Mivo', 'installed.txt')))

    def test_failure_shows_the_error_box_and_ends(self):
        for lang, scale in (('en', 100), ('cn', 150), ('jp', 100)):
            with self.subTest(lang=lang, scale=scale):
                self.addCleanup(lambda: [h.close() for h in self.hosts])
                for h in self.hosts:
                    h.close()
                L = Layout(scale)
                host = self.host(f'--lang={lang}', f'--scale={scale}', '--scripted_install=fail',
                                 target_dir('fail'))
                wid, geometry = next(iter(wait_windows(1, size=L.size(400)).items()))
                click(geometry, *L.start_button())
                found = wait_windows(2)
                box_id = next(w for w in found if w != wid)
                box = found[box_id]
                path = shot(f'error_{lang}_{scale}', box)
                self.assertEqual(box[2], int(272 * L.s) + FRAME, 'the box never grows wider')
                self.assertGreaterEqual(box[3], int(242 * L.s) + FRAME, 'a long message never makes it smaller')
                shot(f'error_cover_{lang}_{scale}', found[wid])
                column = [(box[2] // 2, y) for y in range(box[3] // 2, box[3] - 51, 4)]
                blue = [p for p in column if near(pixel(path, *p), BLUE, 60)]
                self.assertTrue(blue, 'the single exit button sits in the middle of the lower half')
                yes = blue[len(blue) // 2]
                click(box, *yes)
                self.assertEqual(host.wait_exit(60), 0)
                self.assertIn('CDownloadWindow::Install failed, scripted download failure', host.log())
                host.close()

    def test_second_instance_finds_the_first_and_ends(self):
        first = self.host('--lang=en', target_dir('first'))
        wait_windows(1)
        self.assertTrue(first.wait_log('CheckIsInstallerRunning OK'))
        second = self.host('--lang=en', target_dir('second'))
        self.assertTrue(second.wait_log('CheckIsInstallerRunning terminate self', 60))
        # Without a window found through the mutex, the second shows the note first.
        found = windows()
        if len(found) > 1:
            shot('second_instance_note', next(g for g in found.values() if g[2] < 500))
            for wid, g in found.items():
                if g[2] < 500:
                    click(g, g[2] // 2, g[3] - 51 - 34)
        self.assertEqual(second.wait_exit(60), 0)
        self.assertIsNone(first.process.poll(), 'the first installer keeps running')

    def test_typed_folder_is_checked_and_installed_to(self):
        # The configuration leaves the folder editable. A folder path over 100 characters
        # is refused (the options open with the error); the one typed over it is taken.
        L = Layout(100)
        long_name = 'typed\\' + 'x' * 90
        host = self.host('--lang=en', target_dir(long_name), '--scripted_install=ok', exe=HOST_UI)
        wid, geometry = next(iter(wait_windows(1, size=L.size(460)).items()))
        self.assertTrue(host.wait_log('dir writable:1, dir len:'), host.log()[-600:])
        refused = shot('typed_folder_refused', geometry)
        self.assertGreater(ink(refused, FRAME_LEFT, L.at(0, 239 + 28 + 32 + 30 + 28 + 3)[1], int(640 * L.s), 15), 0.01,
                           'the error text shows')
        click(geometry, *L.at(320 - 100, 239 + 28 + 32 + 30 + 14))
        sh('xdotool', 'key', '--delay', '5', *['BackSpace'] * 130)
        sh('xdotool', 'type', '--delay', '40', 'C:\\orvel-ui\\typed\\Mivo')
        shot('typed_folder', geometry)
        click(geometry, *L.start_button())
        self.assertTrue(host.wait_log('ScriptedInstall to'), host.log()[-900:])
        self.assertEqual(host.wait_exit(60), 0)
        self.assertTrue(os.path.exists(drive_c('orvel-ui', 'typed', 'Mivo', 'installed.txt')))

    def test_dpi_change_rescales_content_and_keeps_the_frame(self):
        host = self.host('--lang=en', target_dir('dpi'))
        wid, geometry = next(iter(wait_windows(1, size=Layout(100).size(400)).items()))
        self.assertTrue(host.wait_log('CheckIsInstallerRunning OK'))
        for dpi, scale in ((192, 200), (144, 150), (96, 100)):
            with self.subTest(dpi=dpi):
                self.assertEqual(post('OrvelInstallWindow', 0x02E0, dpi << 16 | dpi), 0)
                L = Layout(scale)
                geometry = wait_windows(1, size=L.size(400))[wid]
                path = shot(f'dpi_{scale}', geometry)
                self.assertTrue(near(pixel(path, *L.start_button()), BLUE), 'the layout follows the scale')
        self.assertIn('CBaseWindow::OnSetDPI to scale1=100, scale2=200, oldrect=', host.log())

    def test_message_box_results_by_button_and_key(self):
        host = self.host('--lang=en', target_dir('box'))
        wid, geometry = next(iter(wait_windows(1).items()))
        self.assertTrue(host.wait_log('CheckIsInstallerRunning OK'))
        # Esc on the install window asks whether to stop: Esc, "Continue" and "Exit".
        for answer, result in (('Escape', 2), ('yes', 0), ('no', 1)):
            with self.subTest(answer=answer):
                press(geometry, 'Escape')
                found = wait_windows(2)
                box = found[next(w for w in found if w != wid)]
                path = shot(f'close_prompt_{answer}', box)
                yes, no = box_buttons(path, box)
                if answer == 'Escape':
                    press(box, 'Escape')
                else:
                    click(box, *(yes if answer == 'yes' else no))
                self.assertTrue(host.wait_log(f'CMessageBoxV2::ShowModal, type=0, result={result}'), host.log()[-600:])
                if result != 1:
                    wait_windows(1)
                    self.assertEqual(len(windows()), 1, 'the box is gone')
                    self.assertIsNone(host.process.poll(), 'the installer goes on')
        self.assertEqual(host.wait_exit(60), 0)

    def test_bad_own_signature_shows_the_exit_box(self):
        # The host is not signed: its own check fails. Esc lets it go on, Exit ends it.
        for answer in ('Escape', 'exit'):
            with self.subTest(answer=answer):
                try:
                    self.check_signature_box(answer)
                finally:
                    for host in self.hosts:
                        host.close()

    def check_signature_box(self, answer):
        host = self.host('--lang=en', target_dir('signature'), signature_check=True)
        self.assertTrue(host.wait_log('signatures error'), host.log()[-600:])
        found = wait_windows(2)
        main = next(w for w, g in found.items() if g[2] > 500)
        box = found[next(w for w in found if w != main)]
        path = shot(f'signature_{answer}', box)
        yes, no = box_buttons(path, box)
        self.assertFalse(near(pixel(path, *no), BLUE, 60), 'a single button')
        if answer == 'Escape':
            press(box, 'Escape')
            self.assertTrue(host.wait_log('CMessageBoxV2::ShowModal, type=1, result=2'))
            time.sleep(1)
            self.assertIsNone(host.process.poll(), 'the installer goes on')
            host.close()
        else:
            click(box, *yes)
            self.assertEqual(host.wait_exit(60), 0)
            self.assertIn('CMessageBoxV2::ShowModal, type=1, result=0', host.log())

    def test_configuration_overrides_change_controls(self):
        L = Layout(100)
        host = self.host('--lang=en', target_dir('overrides'), exe=HOST_UI)
        wid, geometry = next(iter(wait_windows(1, size=L.size(400)).items()))
        path = shot('installer_ui_overrides', geometry)
        self.assertTrue(near(pixel(path, *L.start_button()), (0xE0, 0x20, 0x20)), 'bkcolor override applied')
        x, y = L.option_switch(False)
        self.assertLess(ink(path, x - 40, y - 6, 80, 12), 0.005, 'the hidden option switch row is gone')
        self.assertTrue(host.wait_log('CheckIsInstallerRunning OK'))


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
