# Sourced by the tests: loaded_from PROGRAM says which libchanplay.so.1 the
# program loads, and fails unless the installed package holds it.
loaded_from() {
  local path
  path=$(ldd "$1" | awk '$1 == "libchanplay.so.1" {print $3}')
  # /lib is /usr/lib: dpkg knows the file by its real path.
  [[ -z $path ]] || path=$(realpath "$path")
  if ! dpkg -S "$path" 2>/dev/null | grep -q '^libchanplay1:'; then
    echo "$1 loads libchanplay.so.1 from '$path', which libchanplay1 does not hold"
    return 1
  fi
  echo "$(basename "$1") loads $path (libchanplay1)"
}
