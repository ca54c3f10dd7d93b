#!/usr/bin/env bash
# Brings translation files up to date with the texts in the sources: new
# texts are added unfinished, texts gone from the sources are dropped.
# Translate the unfinished ones with Qt Linguist (linguist FILE.ts).
#
#   scripts/update-translations.sh [FILE.ts...]   default: every translations/*.ts
#
# The build never runs this; it only compiles the .ts files into .qm files.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lupdate="${LUPDATE:-lupdate}"

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    files=("$root"/translations/*.ts)
fi
# Absolute paths, so that lupdate may run in the source folder.
for i in "${!files[@]}"; do
    files[$i]="$(cd "$(dirname "${files[$i]}")" && pwd)/$(basename "${files[$i]}")"
done

cd "$root"
"$lupdate" -silent -no-obsolete -locations none \
    app upload services capture editing settings platform forms -ts "${files[@]}"
