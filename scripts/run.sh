#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds TOLVO, installs the VST3 bundle to ~/.vst3 and starts the Standalone app.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target TOLVO_VST3 TOLVO_Standalone -j"$(nproc)"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/TOLVO.vst3"
cp -r build/TOLVO_artefacts/Release/VST3/TOLVO.vst3 "$HOME/.vst3/"
echo "Installed $HOME/.vst3/TOLVO.vst3"
exec build/TOLVO_artefacts/Release/Standalone/TOLVO "$@"
