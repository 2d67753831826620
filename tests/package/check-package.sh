#!/usr/bin/env bash
# The Debian package, end to end: builds it with CPack in the build tree, unpacks it
# into a temporary root (it is never installed on this machine), checks what it
# holds, runs the host tests on its VST3, LV2 and CLAP plug-ins and its velmarind-gate on a
# file, and runs lintian, which must report no errors and no warnings.
# Then the portable tarball of the portable build (its codecs linked in statically):
# what it holds, and that its binaries need nothing a current distribution may lack.
# The trees may be built for another architecture (arm64): their programs, the tests
# among them, then run under qemu.
# Usage: check-package.sh BUILD_DIR PORTABLE_BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
portable="$(cd "$2" && pwd)"
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/aarch64-binfmt.sh"
root="$(mktemp -d)"
home="$(mktemp -d)" # no user-installed copies of the plug-in in the way
trap 'rm -rf "$root" "$home"; aarch64_binfmt_off' EXIT

step() { printf '\n== %s\n' "$*"; }

arch=$(sed -n 's/^JUCE_TARGET_ARCHITECTURE:INTERNAL=//p' "$build/CMakeCache.txt") # x86_64, aarch64
deb_arch=$(dpkg-architecture -t "$arch-linux-gnu" -q DEB_HOST_ARCH 2>/dev/null)      # amd64, arm64
[[ "$arch" == "$(uname -m)" ]] || aarch64_binfmt_on

step "building the package"
rm -f "$build"/velmarind-noisegate_*_"$deb_arch".deb
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/velmarind-noisegate_*_"$deb_arch".deb)
[[ "$(dpkg-deb --field "$package" Architecture)" == "$deb_arch" ]]
dpkg-deb --field "$package" Package Version Section Maintainer Depends

step "what it holds"
dpkg-deb -x "$package" "$root"
expected="usr/bin/velmarind-gate
usr/bin/velmarind-noisegate
usr/lib/clap/Velmarind Noisegate.clap
usr/lib/lv2/Velmarind Noisegate.lv2/dsp.ttl
usr/lib/lv2/Velmarind Noisegate.lv2/velmarind_noisegate.so
usr/lib/lv2/Velmarind Noisegate.lv2/manifest.ttl
usr/lib/lv2/Velmarind Noisegate.lv2/ui.ttl
usr/lib/vst3/Velmarind Noisegate.vst3/Contents/Resources/moduleinfo.json
usr/lib/vst3/Velmarind Noisegate.vst3/Contents/$arch-linux/Velmarind Noisegate.so
usr/share/applications/velmarind-noisegate.desktop
usr/share/doc/velmarind-noisegate/README.md
usr/share/doc/velmarind-noisegate/changelog.gz
usr/share/doc/velmarind-noisegate/copyright
usr/share/doc/velmarind-noisegate/examples/velmarind-gated-microphone.conf
usr/share/icons/hicolor/128x128/apps/velmarind-noisegate.png
usr/share/icons/hicolor/256x256/apps/velmarind-noisegate.png
usr/share/icons/hicolor/48x48/apps/velmarind-noisegate.png
usr/share/man/man1/velmarind-gate.1.gz
usr/share/man/man1/velmarind-noisegate.1.gz"
actual=$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [[ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]]; then
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") || true
  echo "FAIL: the package holds other files than expected" >&2
  exit 1
fi
grep -q "^Files: juce/modules/juce_audio_processors/format_types/VST3_SDK/\*" "$root/usr/share/doc/velmarind-noisegate/copyright"
zcat "$root/usr/share/man/man1/velmarind-gate.1.gz" | grep -q '^\.SH EXIT STATUS'
desktop-file-validate "$root/usr/share/applications/velmarind-noisegate.desktop"

vst3="$root/usr/lib/vst3/Velmarind Noisegate.vst3"
lv2="$root/usr/lib/lv2/Velmarind Noisegate.lv2"

step "the packaged bundles in hosts"
export HOME="$home"
VELMARIND_TEST_VST3_BUNDLE="$vst3" VELMARIND_TEST_LV2_BUNDLE="$lv2" VELMARIND_TEST_CLAP_FILE="$root/usr/lib/clap/Velmarind Noisegate.clap" \
  "$build/tests/velmarind_tests" \
  --gtest_brief=1 --gtest_filter='HostedPlugin.*:Vst3Module.*:PluginBinaries.*'
VELMARIND_TEST_LV2_BUNDLE="$lv2" "$build/tests/velmarind_lv2_tests" --gtest_brief=1 --gtest_filter='Lv2Plugin.*:Lv2Tools.*'
VELMARIND_TEST_CLAP_FILE="$root/usr/lib/clap/Velmarind Noisegate.clap" "$build/tests/velmarind_clap_tests" --gtest_brief=1
"$build/velmarind-info" "$vst3"
"$build/velmarind-info" "$lv2"

step "the packaged velmarind-gate"
"$root/usr/bin/velmarind-gate" --version
"$root/usr/bin/velmarind-gate" --make-demo "$home/demo.wav" >/dev/null
"$root/usr/bin/velmarind-gate" "$home/demo.wav" "$home/gated.wav" --plot "$home/gated.png"
"$root/usr/bin/velmarind-gate" "$home/demo.wav" "$home/gated-lv2.wav" --plugin "$lv2" --quiet
cmp "$home/gated.wav" "$home/gated-lv2.wav"

step "lintian"
lintian --fail-on error,warning --info "$package"
echo "package checked: $(basename "$package")"

step "the portable tarball"
tarball=$(bash "$(dirname "${BASH_SOURCE[0]}")/../../packaging/tarball/make-tarball.sh" "$portable")
unpacked="$(mktemp -d)"
trap 'rm -rf "$root" "$home" "$unpacked"; aarch64_binfmt_off' EXIT
tar -C "$unpacked" -xJf "$tarball"
top="$unpacked/$(basename "$tarball" .tar.xz)"
expected="README.md
bin/velmarind-gate
bin/velmarind-noisegate
clap/Velmarind Noisegate.clap
copyright
install.sh
lv2/Velmarind Noisegate.lv2/dsp.ttl
lv2/Velmarind Noisegate.lv2/manifest.ttl
lv2/Velmarind Noisegate.lv2/ui.ttl
lv2/Velmarind Noisegate.lv2/velmarind_noisegate.so
man/velmarind-gate.1.gz
man/velmarind-noisegate.1.gz
velmarind-gated-microphone.conf
vst3/Velmarind Noisegate.vst3/Contents/Resources/moduleinfo.json
vst3/Velmarind Noisegate.vst3/Contents/$arch-linux/Velmarind Noisegate.so"
actual=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [[ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]]; then
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") || true
  echo "FAIL: the tarball holds other files than expected" >&2
  exit 1
fi
[[ -x "$top/install.sh" && -x "$top/bin/velmarind-gate" ]]
for library in zlib libpng libjpeg-turbo libFLAC libogg libvorbis; do
  grep -q "^Files: $library/" "$top/copyright" || { echo "FAIL: the copyright file does not name $library" >&2; exit 1; }
done
bash "$(dirname "${BASH_SOURCE[0]}")/check-portable-binaries.sh" "$top"
echo "tarball checked: $(basename "$tarball"), $(stat -c %s "$tarball") bytes"
