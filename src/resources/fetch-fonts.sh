#!/usr/bin/env bash
# Fetches the embedded fonts again from their npm packages and copies the static faces and their
# licence texts here. Needs node's npm and network access to the npm registry; the build itself does
# not run this (the fonts are committed).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fetch() # package version
{
    (cd "$work" && npm pack --silent "@expo-google-fonts/$1@$2" > /dev/null)
    mkdir -p "$work/$1"
    tar xzf "$work/expo-google-fonts-$1-$2.tgz" -C "$work/$1"
}

fetch roboto-condensed 0.4.2
fetch permanent-marker 0.4.0
fetch black-ops-one 0.4.1
fetch rubik-mono-one 0.4.1

# Roboto Condensed: the static Regular and Bold faces (the framework cannot pick a variable font's weight).
cp "$work/roboto-condensed/package/400Regular/RobotoCondensed_400Regular.ttf" "$here/RobotoCondensedRegular.ttf"
cp "$work/roboto-condensed/package/700Bold/RobotoCondensed_700Bold.ttf" "$here/RobotoCondensedBold.ttf"
cp "$work/permanent-marker/package/400Regular/PermanentMarker_400Regular.ttf" "$here/PermanentMarkerRegular.ttf"
cp "$work/black-ops-one/package/400Regular/BlackOpsOne_400Regular.ttf" "$here/BlackOpsOneRegular.ttf"
cp "$work/rubik-mono-one/package/400Regular/RubikMonoOne_400Regular.ttf" "$here/RubikMonoOneRegular.ttf"

# Each family's own licence text: SIL Open Font License 1.1, except Permanent Marker (Apache 2.0).
cp "$work/roboto-condensed/package/LICENSE_FONT" "$here/RobotoCondensed-OFL.txt"
cp "$work/permanent-marker/package/LICENSE_FONT" "$here/PermanentMarker-Apache-2.0.txt"
cp "$work/black-ops-one/package/LICENSE_FONT" "$here/BlackOpsOne-OFL.txt"
cp "$work/rubik-mono-one/package/LICENSE_FONT" "$here/RubikMonoOne-OFL.txt"

grep -q "SIL OPEN FONT LICENSE Version 1.1" "$here/RobotoCondensed-OFL.txt"
grep -q "SIL OPEN FONT LICENSE Version 1.1" "$here/BlackOpsOne-OFL.txt"
grep -q "SIL OPEN FONT LICENSE Version 1.1" "$here/RubikMonoOne-OFL.txt"
grep -q "Apache License" "$here/PermanentMarker-Apache-2.0.txt"
echo "Fonts and licences written to $here"
