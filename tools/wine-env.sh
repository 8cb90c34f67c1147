# Sourced: the Wine settings every test run uses. Nothing of the developer's own Wine
# setup is touched: the prefix always lives in the build tree or the given folder.
export WINEDEBUG=-all
# winemenubuilder would copy the programs' shortcuts into the Linux desktop's menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
# Wine turns Windows file names into Unix ones through the locale's character set: under
# the POSIX locale of a fresh machine or a CI shell (no LANG) a name outside ASCII cannot
# be made. C.UTF-8 comes with every Debian system; a UTF-8 LC_ALL that a test sets to show
# Wine another language is kept.
case "${LC_ALL:-}" in
  *.UTF-8 | *.utf8) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY all_proxy ALL_PROXY

# Wine links the Windows user's Desktop, Documents, Downloads and its other shell folders
# to the home folder of whoever runs it: a desktop shortcut that a test or the demo makes
# would land there, and a deletion that reaches the desktop would reach that person's
# files. Lists the links under the prefix's user folders that lead out of the prefix.
orvel_user_folder_links_leaving() {
  local prefix link
  prefix=$(cd "$1" && pwd -P)
  [ -d "$prefix/drive_c/users" ] || return 0
  find "$prefix/drive_c/users" -type l | while IFS= read -r link; do
    case "$(readlink -f "$link")" in
      "$prefix" | "$prefix"/*) ;;
      *) echo "$link" ;;
    esac
  done
}

# Makes each of those links a plain folder of the prefix (the link goes, never its target).
orvel_keep_user_folders_inside() {
  local link
  orvel_user_folder_links_leaving "$1" | while IFS= read -r link; do
    rm -f "$link" && mkdir -p "$link"
  done
}

# Creates a fresh prefix at $1 that reports Windows 10 (a new one says Windows 7), its
# user folders inside it. A COMMAND given after it runs in the new prefix before its
# wineserver ends and writes the registry to disk.
#   orvel_new_wineprefix DIR [COMMAND ARGS...]
orvel_new_wineprefix() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  WINEPREFIX="$dir" wineboot -i >/dev/null 2>&1
  orvel_keep_user_folders_inside "$dir"
  WINEPREFIX="$dir" wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  # The skins name "Microsoft YaHei": the CJK font of Debian's fonts-wqy-microhei
  # stands in for it, so that Chinese and Japanese texts show.
  WINEPREFIX="$dir" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft YaHei' \
    /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
  if [ $# -gt 0 ]; then WINEPREFIX="$dir" "$@"; fi
  WINEPREFIX="$dir" wineserver -w
}

# Copies the prefix $1, which orvel_new_wineprefix made and no wineserver runs on, to $2.
# Wine never writes its programs and tables (.dll .exe .drv .sys .nls, 660 of the 700 MB):
# where both folders are on one file system those are hard links, which takes a fraction
# of a second where a new prefix takes many; every other file (the registry, the .ini
# files) is a copy of its own.
orvel_copy_wineprefix() {
  local from to
  from=$(cd "$1" && pwd)
  rm -rf "$2"
  mkdir -p "$(dirname "$2")"
  to=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
  if cp -al "$from" "$to" 2>/dev/null; then
    (cd "$from" && find . -type f ! -iname '*.dll' ! -iname '*.exe' ! -iname '*.drv' ! -iname '*.sys' \
       ! -iname '*.nls' -exec cp -p --remove-destination --parents -t "$to" {} +)
  else
    rm -rf "$to"
    cp -a "$from" "$to"
  fi
}
