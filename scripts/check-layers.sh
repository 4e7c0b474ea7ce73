#!/usr/bin/env bash
# Checks that every include of the program's own code points down a floor:
#   gui/ (windows)  ->  app/  ->  upload/  ->  image/, serial/  ->  text/, platform/
# and that no toolkit or OS folder includes another's (gui/qt vs gui/win,
# platform/linux vs platform/win vs platform/qt). Prints each include that
# runs the wrong way and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {  # FOLDER-OF-FILE -> folders it may include
  case "$1" in
    gui/qt) echo "gui gui/qt app upload image serial text platform platform/qt platform/linux" ;;
    gui/win) echo "gui gui/win app upload image serial text platform platform/win" ;;
    gui) echo "gui app upload image serial text platform" ;;
    app) echo "app upload image serial text platform" ;;
    upload) echo "upload image serial text platform" ;;
    image) echo "image text platform" ;;
    serial) echo "serial text platform" ;;
    text) echo "text" ;;
    platform/linux) echo "platform platform/linux" ;;
    platform/qt) echo "platform platform/qt" ;;
    platform/win) echo "platform platform/win" ;;
    platform) echo "platform" ;;
  esac
}

folder_of() {  # path -> the folder that sets its floor
  case "$1" in
    gui/qt/*|gui/win/*|platform/linux/*|platform/qt/*|platform/win/*) echo "${1%/*}" | cut -d/ -f1-2 ;;
    *) echo "${1%%/*}" ;;
  esac
}

bad=0
while IFS=: read -r file include; do
  from=$(folder_of "$file")
  to=$(folder_of "$include")
  ok=0
  for a in $(allowed "$from"); do [ "$a" = "$to" ] && ok=1; done
  if [ "$ok" = 0 ]; then
    echo "$file includes $include (upward or sideways)"
    bad=1
  fi
done < <(git ls-files 'gui/*' 'app/*' 'upload/*' 'image/*' 'serial/*' 'text/*' 'platform/*' |
         grep -E '\.(h|cpp|inl)$' |
         xargs grep -H -o -E '^#include "[^"]+"' |
         sed -E 's/#include "([^"]+)"/\1/')
[ "$bad" = 0 ] && echo "every include points down"
exit "$bad"
