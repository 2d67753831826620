# Shared by setup.sh and test.sh: what the project needs on a Debian 12 or 13 machine.
# shellcheck shell=bash

top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# ccache (when installed) then shares compiled objects between checkouts of the project.
export CCACHE_BASEDIR="$top"
# ... and between build trees: objects with debug information (JUCE's juceaide, which
# every tree builds while it is configured, and the sanitizer trees) are otherwise kept
# apart by the directory they were compiled in. Their debuggers then see the directory
# of the first tree that compiled them; the relative source paths stay right.
export CCACHE_NOHASHDIR=1
# JUCE builds juceaide with a plain `cmake --build`: on all cores, not on one.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

debian_packages=(
  build-essential cmake pkg-config ccache dpkg-dev git ca-certificates
  libgtest-dev libbenchmark-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxtst-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev
  libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev
  xvfb xauth fonts-liberation2 fonts-dejavu-core locales
  python3-cairo python3-numpy clang llvm
  liblilv-dev lilv-utils lv2-dev sordi libsuil-dev dpf-source
  lv2file gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  pipewire pipewire-bin wireplumber dbus-daemon libpipewire-0.3-dev
  ardour
  lintian file desktop-file-utils debootstrap
  ffmpeg sox espeak-ng
)

# The arm64 edition is cross-built here: Debian's cross compilers, qemu to run what the
# build and the tests run of it, and the arm64 libraries it links and its programs run
# with here (multiarch).
cross_packages=(crossbuild-essential-arm64 qemu-user-static)
arm64_libraries=(
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxtst-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev
  lv2-dev liblilv-dev libsuil-dev libgtest-dev libstdc++6
)

# The sanitizer runtimes of the release's own clang (14 on Debian 12, 19 on Debian 13).
clang_runtime_package() {
  local major
  major=$(clang -dumpversion | cut -d. -f1)
  echo "libclang-rt-$major-dev"
}

ensure_packages() {
  install_missing "${debian_packages[@]}"
  install_missing "$(clang_runtime_package)"
}

install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if ((${#missing[@]})); then
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

ensure_arm64_packages() {
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
    apt-get update -q
  fi
  install_missing "${cross_packages[@]}" "${arm64_libraries[@]/%/:arm64}"
}

# Configures and builds one tree: build_tree DIR "TARGET..." [CMAKE ARGUMENTS...]
build_tree() {
  local dir="$1" targets
  read -r -a targets <<<"$2"
  shift 2
  cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" --target "${targets[@]}" -j "$(nproc)"
}

# The portable tree: what the tarball holds, with zlib, libpng and libjpeg linked in.
build_portable_tree() {
  "$top/scripts/fetch-codecs.sh" >/dev/null
  build_tree "$top/build-portable" \
    "VelmarindNoisegate_VST3 VelmarindNoisegate_LV2 VelmarindNoisegate_CLAP VelmarindNoisegate_Standalone velmarind-gate VelmarindPackageFiles" \
    -DVELMARIND_STATIC_CODECS=ON -DVELMARIND_BUILD_TESTS=OFF
}

# The arm64 trees, cross-built: build-arm64 (the Debian package, and the tests that run
# under qemu) and build-arm64-portable (the tarball).
arm64_toolchain() { echo "-DCMAKE_TOOLCHAIN_FILE=$top/cmake/toolchains/aarch64-linux-gnu.cmake"; }
build_arm64_trees() {
  build_tree "$top/build-arm64" \
    "VelmarindNoisegate_VST3 VelmarindNoisegate_LV2 VelmarindNoisegate_CLAP VelmarindNoisegate_Standalone velmarind-gate velmarind-info VelmarindPackageFiles velmarind_tests velmarind_lv2_tests velmarind_clap_tests" \
    "$(arm64_toolchain)"
  build_tree "$top/build-arm64-portable" \
    "VelmarindNoisegate_VST3 VelmarindNoisegate_LV2 VelmarindNoisegate_CLAP VelmarindNoisegate_Standalone velmarind-gate VelmarindPackageFiles" \
    "$(arm64_toolchain)" -DVELMARIND_STATIC_CODECS=ON -DVELMARIND_BUILD_TESTS=OFF
}

# The sanitizer trees: build-tsan (ThreadSanitizer) and build-asan (clang with
# AddressSanitizer, UndefinedBehaviorSanitizer, leak checks and the fuzzers).
build_sanitizer_trees() {
  build_tree "$top/build-tsan" "velmarind_tests velmarind_gui_tests velmarind_lv2_tests velmarind_clap_tests" -DVELMARIND_SANITIZE_THREAD=ON
  # The build loads the plug-in once to describe it; leaks are checked in the tests.
  ASAN_OPTIONS=detect_leaks=0 build_tree "$top/build-asan" \
    "velmarind_tests velmarind_gui_tests velmarind_lv2_tests velmarind_clap_tests velmarind_state_fuzzer velmarind_lv2_fuzzer velmarind_clap_fuzzer" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMARIND_SANITIZE_ADDRESS=ON
}

# The Windows tree, cross-built in a Debian 13 root (scripts/windows-root.sh) with
# MinGW-w64 and a patched copy of JUCE: the plug-ins, programs, packages and the tests
# that run under Wine.
build_windows_tree() {
  "$top/scripts/fetch-codecs.sh" windows >/dev/null
  "$top/scripts/fetch-juce.sh" windows >/dev/null
  source "$top/scripts/windows-root.sh"
  enter_windows_root
  local status=0
  in_windows_root "cmake -S . -B build-windows -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake -DVELMARIND_JUCE_DIR='$top/.deps/juce-windows' >/dev/null &&
    cmake --build build-windows -j $(nproc) --target VelmarindNoisegate_VST3 VelmarindNoisegate_CLAP \
      VelmarindNoisegate_Standalone velmarind-gate velmarind-show-editor velmarind-uia-tree velmarind_tests \
      velmarind_clap_tests velmarind_benchmarks VelmarindWindowsPackages" || status=$?
  leave_windows_root
  return "$status"
}

# The tests check the readout in a locale with a decimal comma. It is enabled in
# /etc/locale.gen, so that the locales package, which rebuilds every locale from that
# list whenever it is upgraded, keeps it.
ensure_locale() {
  if ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo "de_DE.UTF-8 UTF-8" >>/etc/locale.gen
  fi
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' || locale-gen >/dev/null
}

prepare_sources() {
  ensure_packages
  ensure_locale
  "$top/scripts/fetch-juce.sh" >/dev/null
}
