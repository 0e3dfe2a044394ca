#!/usr/bin/env bash
# install_test.sh CMAKE BUILD_DIR VERSION: installs the build into a scratch
# prefix and checks what arrives there.
set -euo pipefail
cmake=$1 build=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
expected="bin/stereomend
bin/stereomend-cli
share/applications/stereomend.desktop
share/doc/stereomend/LICENSE
share/doc/stereomend/README.md
share/icons/hicolor/scalable/apps/stereomend.svg"
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
if [ "$installed" != "$expected" ]; then
    echo "installed:"; echo "$installed"; echo "expected:"; echo "$expected"
    exit 1
fi
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/stereomend" --version)" = "stereomend $version" ]
[ "$("$prefix/bin/stereomend-cli" --version)" = "stereomend-cli $version" ]
echo "installed as expected"
