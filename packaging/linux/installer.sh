#!/bin/bash
# @PRODUCT:text@ @VERSION:text@ for Linux (x86_64): installs the program for the current user, without root.
#
#   @FILE_NAME:text@ [/P | /S] [/UPDATE] [/R] [/D=FOLDER] [/ARGS ARGUMENT...]
#
#   /P          passive: shows progress, asks nothing
#   /S          silent: shows nothing but errors
#   /UPDATE     replaces a running copy: waits for it to exit first (user data is always kept)
#   /R          starts the program when done
#   /D=FOLDER   the install folder (an absolute path); without it the folder of the last install,
#               else ~/.local/share/@PACKAGE:text@. A folder that is not empty and holds no
#               install of @PRODUCT:text@ is refused: nothing of yours is replaced or removed.
#   /ARGS       everything after it goes to the started program
#
# The install folder holds versions/<version>.<random>/ with the program, its backend and studio
# files, and the link "current" to the version in use. A new version is unpacked and checked
# beside the old one, then "current" is switched by one rename, so an install that fails at any
# point before leaves the old version in place and runnable. The version replaced stays, named by
# the link "previous", until the new one has shown its studio: a new version that does not start
# offers to go back to it, and once it has started it removes it. The installer removes only what
# it made: a version folder it unpacked carries the file .orivane-version (with its version), the
# install folder the file .orivane-install, and nothing without them is ever removed.
#
# Outside the install folder it writes only: the record of the install folder (so that an update,
# which is given no folder, finds the copy it replaces), the menu entry and the icons. The user's
# data (the application data folder, the stories, the studio's page storage) is never touched.
# The packed files follow this script; nothing below reads past the end of it.
set -euo pipefail
umask 022

product=@PRODUCT@
version=@VERSION@
identifier=@IDENTIFIER@
package=@PACKAGE@
payload_size=@PAYLOAD_SIZE@
payload_sha256=@PAYLOAD_SHA256@

mode=basic
update=0
restart=0
folder=
newline='
'

say() {
  [ "$mode" = silent ] || printf '%s\n' "$product installer: $*"
}

# Set once the new version is unpacked; a failure before the switch removes it.
stage=
lock_fd_open=0

program_args=()

start_program() {
  # The installer's own descriptors stay here; the program gets no stdin and this output.
  [ "$lock_fd_open" = 0 ] || exec 9>&-
  exec "$folder/current/$package" "${program_args[@]}" </dev/null
}

fail() {
  printf '%s\n' "$product installer: $*" >&2
  if [ -n "$stage" ]; then rm -rf -- "$stage" "$stage.payload"; fi
  # An update has already ended the running copy: bring back the version that is still installed,
  # and still report the failure. Job control keeps SIGINT and SIGQUIT at their defaults for it.
  if [ "$restart" = 1 ] && [ -n "$folder" ] && [ -x "$folder/current/$package" ]; then
    printf '%s\n' "$product installer: starting the installed version again" >&2
    [ "$lock_fd_open" = 0 ] || exec 9>&-
    set -m
    "$folder/current/$package" "${program_args[@]}" </dev/null &
  fi
  exit 1
}

usage() {
  sed -n '2,13s/^# \{0,1\}//p' "$0"
}

while [ $# -gt 0 ]; do
  case $1 in
    /P) mode=passive ;;
    /S) mode=silent ;;
    /UPDATE) update=1 ;;
    /R) restart=1 ;;
    /D=*) folder=${1#/D=} ;;
    /ARGS)
      shift
      break
      ;;
    -h | --help | '/?')
      usage
      exit 0
      ;;
    *)
      printf '%s\n' "$product installer: unknown option \"$1\"" >&2
      usage >&2
      exit 2
      ;;
  esac
  shift
done
program_args=("$@")

[ -n "${HOME:-}" ] || fail "HOME is not set"
data_home=${XDG_DATA_HOME:-}
case $data_home in
  /*) ;;
  *) data_home=$HOME/.local/share ;;
esac
record=$data_home/$identifier/install-folder
marker_name=.$package-install
version_marker_name=.$package-version

# The folder: the one asked for, else the one of the last install (when it still holds an
# install), else the default.
if [ -z "$folder" ] && [ -f "$record" ]; then
  folder=$(cat -- "$record")
  [ -f "$folder/$marker_name" ] || folder=
fi
[ -n "$folder" ] || folder=$data_home/$package
case $folder in
  /*) ;;
  *) fail "the install folder must be an absolute path, not \"$folder\"" ;;
esac
case $folder in
  *"$newline"*) fail "the install folder must not contain a line break" ;;
esac
folder=${folder%/}

# Never into a folder that holds anything but an install of this program: an update replaces and
# removes what it finds there.
if [ -e "$folder" ] || [ -L "$folder" ]; then
  [ -d "$folder" ] && [ ! -L "$folder" ] || fail "the install folder $folder is not a folder"
  if [ ! -f "$folder/$marker_name" ] && [ -n "$(ls -A -- "$folder")" ]; then
    fail "the folder $folder is not empty and holds no installation of $product; choose an empty or new folder (nothing in it was changed)"
  fi
fi

if [ "$mode" = basic ] && [ "$update" = 0 ] && [ -t 0 ] && [ -t 1 ]; then
  printf '%s' "Install $product $version into $folder? [Y/n] "
  read -r answer || answer=n
  case $answer in
    '' | y | Y | yes | Yes) ;;
    *) exit 1 ;;
  esac
fi

# The running copy holds its single-instance lock until it has ended, however it ends; the lock
# names no process, so no process id can be stale or reused. An update waits for it; a plain
# install does not replace a program in use. The lock is where the program puts it, by the
# program's own rule: in the session's runtime folder (XDG_RUNTIME_DIR) when that is an absolute
# path to a folder of this user that others cannot write into, else in the private folder
# <user cache folder>/<identifier> (XDG_CACHE_HOME when an absolute path, else ~/.cache). Only a
# folder and a lock file of this user count: the program itself refuses any other, so none can
# hold a running copy.
private_folder() {  # private_folder PATH: a folder (not a link) of this user, closed to others
  [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ] &&
    case $(stat -L -c %a -- "$1") in *00) true ;; *) false ;; esac
}
users_own_folder() {  # users_own_folder PATH: a folder (not a link) of this user others cannot write
  local mode
  [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ] && mode=$(stat -c %a -- "$1") &&
    (((8#$mode & 8#022) == 0))
}
instance_dir=
runtime_dir=${XDG_RUNTIME_DIR:-}
if [[ $runtime_dir == /* ]] && users_own_folder "$runtime_dir"; then
  instance_dir=$runtime_dir
else
  cache_home=${XDG_CACHE_HOME:-}
  case $cache_home in
    /*) ;;
    *) cache_home=$HOME/.cache ;;
  esac
  private_folder "$cache_home/$identifier" && instance_dir=$cache_home/$identifier
fi
instance_lock=$instance_dir/$identifier.lock
if [ -n "$instance_dir" ] && [ -O "$instance_dir" ] && [ -f "$instance_lock" ] &&
  [ ! -L "$instance_lock" ] && [ -O "$instance_lock" ]; then
  if [ "$update" = 1 ]; then
    say "waiting for the running copy to exit"
    flock -s -w 60 "$instance_lock" true ||
      fail "the running copy of $product did not exit; close it and run the update again"
  elif ! flock -s -n "$instance_lock" true; then
    fail "$product is running; close it and run the installer again"
  fi
fi

say "installing $version into $folder"
mkdir -p -- "$folder/versions" || fail "cannot create the install folder $folder"
# The folder is empty or an install's: from here it is one, even if this run fails.
: >"$folder/$marker_name" || fail "cannot write into the install folder $folder"
# One installer at a time per folder.
exec 9>"$folder/.install-lock" || fail "cannot write into the install folder $folder"
lock_fd_open=1
flock -w 60 9 || fail "another installer is working in $folder"

stage=$(mktemp -d "$folder/versions/$version.XXXXXX") || fail "cannot write into $folder/versions"
chmod 755 "$stage"
printf '%s\n' "$version" >"$stage/$version_marker_name" || fail "cannot write into $stage"
tail -c "$payload_size" -- "$0" >"$stage.payload" || fail "cannot read the installer's files"
actual_sha256=$(sha256sum <"$stage.payload" | cut -d ' ' -f 1)
[ "$actual_sha256" = "$payload_sha256" ] ||
  fail "the installer is damaged (its files do not match their checksum); download it again"
tar -xzf "$stage.payload" -C "$stage" --no-same-owner || fail "cannot unpack the program into $stage"
rm -f -- "$stage.payload"
[ -x "$stage/$package" ] || fail "the installer holds no program"

# The switch: until this rename the old version is untouched.
previous=$(readlink -- "$folder/current" 2>/dev/null) || previous=
ln -sfn "versions/${stage##*/}" "$folder/.current.new" || fail "cannot write into $folder"
mv -T -- "$folder/.current.new" "$folder/current" || fail "cannot switch $folder to the new version"
new_version_dir=$stage
stage=

# From here the new version is installed; what follows only tidies up and registers it. The
# version replaced is kept for going back when an installer made it (it carries the marker): the
# link "previous" names it. Only version folders this installer made go: those with its marker,
# and the one "current" named when it has the name and the program an unpacked version has
# (installers before the marker made it, and only they wrote that link). Anything else that
# stands in versions/ stays.
kept=
case $previous in
  versions/*/* | versions/. | versions/..) ;;
  versions/?*)
    if [ "$folder/$previous" != "$new_version_dir" ] && [ -d "$folder/$previous" ] &&
      [ ! -L "$folder/$previous" ] && [ -f "$folder/$previous/$version_marker_name" ]; then
      kept=$folder/$previous
    fi
    ;;
esac
if [ -n "$kept" ]; then
  ln -sfn "$previous" "$folder/.previous.new" && mv -T -- "$folder/.previous.new" "$folder/previous" ||
    kept=
fi
# Without one, no link of an earlier update may offer a version (only links are the installer's).
if [ -z "$kept" ]; then
  for link in "$folder/previous" "$folder/.previous.new"; do
    [ ! -L "$link" ] || rm -f -- "$link"
  done
fi
for old in "$folder"/versions/*; do
  [ "$old" != "$new_version_dir" ] && [ "$old" != "$kept" ] && [ -d "$old" ] && [ ! -L "$old" ] ||
    continue
  made=0
  if [ -f "$old/$version_marker_name" ]; then
    made=1
  elif [ "versions/${old##*/}" = "$previous" ] && [ -x "$old/$package" ]; then
    case ${old##*/} in *.??????) made=1 ;; esac
  fi
  [ "$made" = 0 ] || rm -rf -- "$old"
done

write_file() {  # write_file PATH: stdin into PATH, replaced in one rename
  mkdir -p -- "$(dirname -- "$1")" && cat >"$1.new" && mv -f -- "$1.new" "$1"
}

printf '%s\n' "$folder" | write_file "$record" ||
  say "warning: cannot record the install folder in $record; updates will install into the default folder"

# A menu entry: Exec quotes the path by the desktop-entry rules (\ " \` $ escaped inside the
# quotes), then escapes backslashes again as any string value, and doubles %.
exec_path=$(printf '%s\n' "$folder/current/$package" |
  sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
for size in 32x32 128x128 256x256; do
  if [ -f "$new_version_dir/icons/$size.png" ]; then
    write_file "$data_home/icons/hicolor/$size/apps/$identifier.png" \
      <"$new_version_dir/icons/$size.png" || say "warning: cannot install the $size icon"
  fi
done
write_file "$data_home/applications/$identifier.desktop" <<EOF || say "warning: cannot write the menu entry"
[Desktop Entry]
Type=Application
Version=1.0
Name=$product
Comment=Write and keep your stories
Exec="$exec_path"
Icon=$identifier
Terminal=false
Categories=Office;
StartupNotify=true
EOF

say "$product $version is installed"
if [ "$restart" = 1 ]; then
  say "starting $product"
  start_program
fi
exit 0
