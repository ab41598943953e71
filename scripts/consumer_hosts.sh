# Sourced: builds and runs the small hosts (tests/consumer/) against an
# installed chanplay: the C host through pkg-config and as a CMake package,
# the C++ header check, a Rust host over the bindings bindgen makes of
# the installed header, and a Python host through ctypes.
#   consumers NAME   the copy that pkg-config and CMake find with the search
#                    paths set; its programs go to $out/consumer-NAME
#   differs WHAT EXPECTED GOT   true, after showing the difference, when they differ
# Needs $out, and a sound server the hosts can play through.

differs() {
  if [[ "$2" != "$3" ]]; then
    echo "$1 differs from what is expected:"
    diff <(echo "$2") <(echo "$3") || true
    return 0
  fi
  return 1
}

consumers() {
  local name=$1 dir=$out/consumer-$1 flags libdir
  mkdir -p "$dir"
  flags=$(pkg-config --cflags --libs chanplay)
  libdir=$(pkg-config --variable=libdir chanplay)
  # shellcheck disable=SC2086  # the flags are words
  cc -std=c89 -pedantic-errors -Wall -Wextra -Werror -Itools tests/consumer/consumer.c tools/tone_wav.c \
    $flags -lm -Wl,-rpath,"$libdir" -o "$dir/pkg-config-consumer"
  echo "pkg-config ($name): $(ldd "$dir/pkg-config-consumer" | grep -o 'libchanplay[^ ]* => [^ ]*')"
  "$dir/pkg-config-consumer" "$dir"

  cmake -S tests/consumer -B "$dir/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$dir/cmake.log" ||
    { cat "$dir/cmake.log"; return 1; }
  cmake --build "$dir/cmake" >>"$dir/cmake.log" || { cat "$dir/cmake.log"; return 1; }
  echo "CMake package ($name): $(ldd "$dir/cmake/consumer" | grep -o 'libchanplay[^ ]* => [^ ]*')"
  "$dir/cmake/consumer" "$dir"
  "$dir/cmake/header_cxx"

  # As a binding writer runs them; the host's build is the check of the
  # bindings' types.
  bindgen "$(pkg-config --variable=includedir chanplay)/chanplay.h" --no-rustfmt-bindings \
    --allowlist-function 'm_.*' --allowlist-var '(CHANPLAY|chanplay)_.*' -o "$dir/chanplay_bindings.rs"
  CHANPLAY_BINDINGS=$dir/chanplay_bindings.rs rustc --edition 2021 -D warnings tests/consumer/bindgen_host.rs \
    -L "native=$libdir" -l chanplay -C link-arg=-Wl,-rpath,"$libdir" -o "$dir/bindgen-consumer"
  echo "bindgen ($name): $(ldd "$dir/bindgen-consumer" | grep -o 'libchanplay[^ ]* => [^ ]*')"
  "$dir/bindgen-consumer" "$dir"

  # Through ctypes, the functions declared by hand from the header.
  python3 tests/consumer/ctypes_host.py "$libdir/libchanplay.so.1" "$dir"
}
