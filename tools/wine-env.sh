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

# Creates a fresh prefix at $1 that reports Windows 10 (a new one says Windows 7).
orvel_new_wineprefix() {
  rm -rf "$1"
  mkdir -p "$1"
  WINEPREFIX="$1" wineboot -i >/dev/null 2>&1
  WINEPREFIX="$1" wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  # The skins name "Microsoft YaHei": the CJK font of Debian's fonts-wqy-microhei
  # stands in for it, so that Chinese and Japanese texts show.
  WINEPREFIX="$1" wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft YaHei' \
    /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
  WINEPREFIX="$1" wineserver -w
}
