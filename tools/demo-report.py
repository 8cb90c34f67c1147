#!/usr/bin/env python3
"""What an installation of Mivo left in a Wine prefix, for tools/demo.sh.

    demo-report.py installed-version --prefix P   the installed application's version, or nothing
    demo-report.py launch-log --prefix P          the stand-in application's launch log (Linux path)
    demo-report.py start-menu-shortcut --prefix P the application's Start menu shortcut (Linux path)
    demo-report.py summary --prefix P ...         prints the summary; exit code 0 only when the
                                                  offered version is installed and registered

Runs beside Wine with WINEPREFIX and the demo's other Wine settings in the environment.
"""
import argparse
import glob
import gzip
import json
import os
import struct
import subprocess
import sys
import tempfile

PRODUCT_KEY = "Mivo"
ROOTS = {"HKCU": "HKEY_CURRENT_USER", "HKLM": "HKEY_LOCAL_MACHINE"}
PRODUCT_KEY_PATH = "Software\\" + PRODUCT_KEY
UNINSTALL_KEY_PATH = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + PRODUCT_KEY


def wine(*args):
    # Through a file, not a pipe: Wine's service processes may inherit the output and
    # outlive the program.
    with tempfile.TemporaryFile() as out:
        code = subprocess.run(["wine", *args], stdout=out, stderr=subprocess.DEVNULL,
                              stdin=subprocess.DEVNULL).returncode
        out.seek(0)
        return code, out.read().decode("utf-8", "replace").replace("\r", "")


def registry_values(root, key):
    """{name: (type, data)} of a key, or None when it is missing."""
    code, out = wine("reg", "query", root + "\\" + key)
    if code != 0:
        return None
    values = {}
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    return values


def unix_path(windows_path):
    result = subprocess.run(["winepath", "-u", windows_path], capture_output=True, text=True,
                            stdin=subprocess.DEVNULL)
    return os.path.realpath(result.stdout.strip()) if result.returncode == 0 and result.stdout.strip() else ""


def environment_folder(name):
    _, out = wine("cmd", "/c", "echo", "%" + name + "%")
    return unix_path(out.strip())


def file_version(path):
    """The file version of a Windows program's version resource, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16)


def installation():
    """(root, values, install dir as a Linux path) of the registered installation."""
    for root in ("HKCU", "HKLM"):
        values = registry_values(root, PRODUCT_KEY_PATH)
        if values and values.get("InstallDir", ("", ""))[1]:
            return root, values, unix_path(values["InstallDir"][1])
    return None, None, ""


def main_executable(install_dir):
    """The current version directory's main executable (the launcher ini names the
    directory), or empty."""
    try:
        with open(os.path.join(install_dir, "Mivo.ini"), encoding="utf-8", errors="replace") as f:
            version_dir = f.read()
    except OSError:
        version_dir = "app"
    folder = os.path.join(install_dir, version_dir)
    candidates = [os.path.join(folder, "Mivo.exe")] + sorted(glob.glob(os.path.join(folder, "*.exe")))
    for path in candidates:
        if file_version(path):
            return path
    return ""


def installed_version():
    _, _, install_dir = installation()
    exe = main_executable(install_dir) if install_dir and os.path.isdir(install_dir) else ""
    return file_version(exe) if exe else None


def shortcut(path):
    """(target, arguments) of a .lnk file, read as the shell link format lays it out."""
    with open(path, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & 0x1:  # an item id list
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & 0x2:  # link info with the local path
        size, header = struct.unpack_from("<II", data, at)
        if header >= 0x24:
            offset = struct.unpack_from("<I", data, at + 0x1C)[0]
            end = data.find(b"\0\0", at + offset)
            while end >= 0 and (end - at - offset) % 2:
                end = data.find(b"\0\0", end + 1)
            target = data[at + offset:end].decode("utf-16-le", "replace")
        else:
            offset = struct.unpack_from("<I", data, at + 0x10)[0]
            target = data[at + offset:data.find(b"\0", at + offset)].decode("mbcs" if os.name == "nt" else "latin-1")
        at += size
    strings = []
    for bit in (0x4, 0x8, 0x10, 0x20):  # name, relative path, working folder, arguments
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            width = 2 if flags & 0x80 else 1
            raw = data[at + 2:at + 2 + count * width]
            strings.append(raw.decode("utf-16-le" if width == 2 else "latin-1", "replace").rstrip("\0"))
            at += 2 + count * width
        else:
            strings.append("")
    return target, strings[3]


def shortcuts(prefix):
    found = []
    for pattern in ("drive_c/users/*/Desktop/*.lnk", "drive_c/users/Public/Desktop/*.lnk",
                    "drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/**/*.lnk",
                    "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/**/*.lnk"):
        for path in sorted(glob.glob(os.path.join(prefix, pattern), recursive=True)):
            if PRODUCT_KEY.lower() in path.lower() and path not in found:
                found.append(path)
    return found


def launch_log(prefix):
    return os.path.join(environment_folder("LOCALAPPDATA") or os.path.join(prefix, "drive_c"),
                        "MivoStandIn", "launches.log")


def monitoring(services):
    """The monitoring service's record batches: [(request number, [records])]."""
    batches = []
    for meta in sorted(glob.glob(os.path.join(services, "requests", "*.json"))):
        with open(meta, encoding="utf-8") as f:
            entry = json.load(f)
        if entry["path"] != "/monitor_pc/collect/api/pc_log":
            continue
        with open(os.path.join(os.path.dirname(meta), entry["body_file"]), "rb") as f:
            body = f.read()
        try:
            envelope = json.loads(gzip.decompress(body))
            batches.append((entry["seq"], envelope.get("data", [])))
        except (OSError, EOFError, ValueError):
            batches.append((entry["seq"], None))
    return batches


def requests_by_path(services):
    counts = {}
    for meta in sorted(glob.glob(os.path.join(services, "requests", "*.json"))):
        with open(meta, encoding="utf-8") as f:
            entry = json.load(f)
        key = entry["method"] + " " + entry["path"]
        counts[key] = counts.get(key, 0) + 1
    return counts


def event_text(record):
    """One line for one record: its event name and the event's members."""
    members = record.get("category") if isinstance(record, dict) else None
    if not isinstance(members, dict):
        return json.dumps(record)[:200]
    return "%s: %s" % (record.get("event_name", "?"),
                       ", ".join("%s=%s" % (k, v) for k, v in sorted(members.items())))


def summary(args):
    problems = []
    out = []
    say = out.append
    root, values, install_dir = installation()
    exe = main_executable(install_dir) if install_dir else ""
    version = file_version(exe) if exe else None

    if args.previous and version == args.offered:
        say("Mivo was upgraded in place from %s to %s." % (args.previous, version))
    elif version == args.offered:
        say("Mivo %s was installed." % version)
    say("")
    say("Installed to")
    if not install_dir or not os.path.isdir(install_dir):
        problems.append("no install folder is registered")
        say("  (nothing registered)")
    else:
        say("  %s  (in Linux: %s)" % (values["InstallDir"][1], install_dir))
        for name in sorted(os.listdir(install_dir)):
            full = os.path.join(install_dir, name)
            if os.path.isdir(full):
                files = sorted(os.path.relpath(os.path.join(d, n), full)
                               for d, _, ns in os.walk(full) for n in ns)
                say("    %s\\  %s" % (name, ", ".join(files)))
            else:
                say("    %s  (%d bytes)" % (name, os.path.getsize(full)))
        if exe:
            say("  application: %s, version %s" % (os.path.relpath(exe, install_dir), version))
        for needed in (values.get("ExeFileName", ("", "Mivo.exe"))[1], "uninstall.exe"):
            if not os.path.isfile(os.path.join(install_dir, needed)):
                problems.append("%s is missing from the install folder" % needed)
    if version != args.offered:
        problems.append("the installed application's version is %s, not %s" % (version, args.offered))

    say("")
    say("Registry")
    for title, key in (("product record", PRODUCT_KEY_PATH), ("uninstall entry", UNINSTALL_KEY_PATH)):
        entry = registry_values(ROOTS.get(root or "HKCU"), key)
        say("  %s: %s\\%s" % (title, ROOTS.get(root or "HKCU"), key))
        if not entry:
            problems.append("no %s in the registry" % title)
            say("    (missing)")
            continue
        for name, (kind, data) in sorted(entry.items()):
            say("    %-16s %-10s %s" % (name, kind, data))
    uninstall = registry_values(ROOTS.get(root or "HKCU"), UNINSTALL_KEY_PATH) or {}
    uninstaller = uninstall.get("UninstallString", ("", ""))[1].strip('"')
    if uninstaller and not os.path.isfile(unix_path(uninstaller)):
        problems.append("the uninstall entry names %s, which is missing" % uninstaller)

    say("")
    say("Shortcuts")
    links = shortcuts(args.prefix)
    if not links:
        problems.append("no shortcuts")
        say("  (none)")
    for link in links:
        target, arguments = shortcut(link)
        say("  %s" % os.path.relpath(link, os.path.join(args.prefix, "drive_c")).replace("/", "\\"))
        say("    -> %s %s" % (target, arguments))

    say("")
    say("Launcher and application")
    launches = []
    try:
        with open(args.launch_log, encoding="utf-8", errors="replace") as f:
            launches = [json.loads(line) for line in f.read().splitlines()[args.launches_before:] if line.strip()]
    except (OSError, ValueError):
        pass
    if not launches:
        problems.append("the launcher did not start the application")
        say("  the application did not start (its launch log %s has no new line)" % args.launch_log)
    if launches and args.started_by == "shortcut":
        say("  (the launcher was started from the Start menu shortcut: under Wine the installer")
        say("  cannot start it as the desktop user)")
    for launch in launches:
        say("  started: Mivo %s (pid %s)" % (launch.get("version"), launch.get("pid")))
        say("    program:      %s" % launch.get("exe"))
        say("    command line: %s" % launch.get("command_line"))
    if launches and launches[-1].get("version") != args.offered:
        problems.append("the application that started is %s, not %s" % (launches[-1].get("version"), args.offered))

    say("")
    say("Monitoring service")
    requests = requests_by_path(args.services)
    for key, count in sorted(requests.items()):
        say("  %3d x %s" % (count, key))
    batches = monitoring(args.services)
    records = sum(len(b) for _, b in batches if b)
    say("  %d record batches (gzip JSON envelopes), %d records:" % (len(batches), records))
    for seq, batch in batches:
        if batch is None:
            say("    request %d: not a gzip JSON envelope" % seq)
            continue
        for record in batch:
            say("    request %d: %s" % (seq, event_text(record)))
    if not records:
        problems.append("the monitoring service received no events")
    say("  (each request is kept in %s)" % os.path.join(args.services, "requests"))

    say("")
    say("Screenshots of the install window")
    for names in (("1-start.png",), ("2-progress.png",), ("3-end.png", "3-last-seen.png"),
                  ("4-application.png",)):
        paths = [os.path.join(args.shots, name) for name in names]
        path = next((p for p in paths if os.path.isfile(p)), None)
        say("  %s" % (path or paths[0] + "  (missing)"))
    say("Installer log: %s" % args.logs)

    if args.installer_exit != 0:
        problems.append("OrvelInstaller ended with exit code %d" % args.installer_exit)
    print("\n".join(out))
    print("")
    if problems:
        print("demo: FAILED: " + "; ".join(problems))
        return 1
    print("demo: OK: the installation really happened.")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=("installed-version", "launch-log", "start-menu-shortcut", "summary"))
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--services")
    parser.add_argument("--shots")
    parser.add_argument("--logs")
    parser.add_argument("--launch-log")
    parser.add_argument("--launches-before", type=int, default=0)
    parser.add_argument("--installer-exit", type=int, default=0)
    parser.add_argument("--offered")
    parser.add_argument("--previous", default="")
    parser.add_argument("--started-by", default="installer")
    args = parser.parse_args()
    if args.what == "installed-version":
        print(installed_version() or "")
        return 0
    if args.what == "start-menu-shortcut":
        links = [link for link in shortcuts(args.prefix)
                 if "Start Menu" in link and shortcut(link)[1] == ""]
        print(links[0] if links else "")
        return 0
    if args.what == "launch-log":
        print(launch_log(args.prefix))
        return 0
    return summary(args)


if __name__ == "__main__":
    sys.exit(main())
