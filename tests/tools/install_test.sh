#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, then builds and runs a
# small out-of-tree program against it, once through find_package and once
# through pkg-config.
#   install_test.sh BUILD_DIR CONSUMER_SOURCE_DIR CXX_FLAGS [QXDEMO]
# With QXDEMO the programs also open the demo recording.
set -euo pipefail
build=$1
consumer=$2
cxxflags=$3
qxdemo=${4:-}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
data=
if [ -n "$qxdemo" ]; then
  "$qxdemo" "$tmp/demo" > /dev/null
  data=$tmp/demo/demo.dat
fi

fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "install failed"; }

libdir=$(cd "$prefix" && ls -d lib* | head -n 1)
for f in include/QXDataReader.h include/qxdatareader.h include/qxdatareader_records.h bin/qxread "$libdir/cmake/QXDataReader/QXDataReaderConfig.cmake" \
         "$libdir/cmake/QXDataReader/QXDataReaderConfigVersion.cmake" \
         "$libdir/cmake/QXDataReader/QXDataReaderTargets.cmake" "$libdir/pkgconfig/qxdatareader.pc"; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
ls "$prefix/$libdir"/libqxdatareader.* > /dev/null 2>&1 || fail "no library in $libdir"
# A shared library carries the major version in its SONAME.
if [ -e "$prefix/$libdir/libqxdatareader.so" ]; then
  soname=$(objdump -p "$prefix/$libdir/libqxdatareader.so" | awk '$1 == "SONAME" {print $2}')
  [ "$soname" = "libqxdatareader.so.5" ] || fail "SONAME is '$soname', not libqxdatareader.so.5"
fi

check_run() {  # program: checks the version and, with a data file, that it opened
  local out
  out=$("$@" ${data:+"$data"}) || fail "$1 failed: $out"
  grep -qx "version 5000003" <<< "$out" || fail "$1 printed no version 5000003: $out"
  if [ -n "$data" ]; then
    grep -qx "channels [1-9][0-9]*" <<< "$out" || fail "$1 listed no channels: $out"
  fi
}

# find_package(QXDataReader), the imported target QXDataReader::qxdatareader.
cmake -S "$consumer" -B "$tmp/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_BUILD_RPATH="$prefix/$libdir" > "$tmp/configure.log" 2>&1 \
  || { cat "$tmp/configure.log" >&2; fail "configuring the consumer failed"; }
cmake --build "$tmp/build" > "$tmp/build.log" 2>&1 || { cat "$tmp/build.log" >&2; fail "building the consumer failed"; }
check_run "$tmp/build/consumer"

# The same from a project that enables C alone.
cmake -S "$consumer/c" -B "$tmp/build_c" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$cxxflags" -DCMAKE_BUILD_RPATH="$prefix/$libdir" > "$tmp/configure_c.log" 2>&1 \
  || { cat "$tmp/configure_c.log" >&2; fail "configuring the C consumer failed"; }
cmake --build "$tmp/build_c" > "$tmp/build_c.log" 2>&1 || { cat "$tmp/build_c.log" >&2; fail "building the C consumer failed"; }
check_run "$tmp/build_c/consumer_c"

# pkg-config; a static library also needs its private dependencies.
static=
ls "$prefix/$libdir"/libqxdatareader.so* > /dev/null 2>&1 || static=--static
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc_flags=$(pkg-config $static --cflags --libs qxdatareader) || fail "pkg-config does not find qxdatareader"
# shellcheck disable=SC2086
${CXX:-c++} -std=c++17 $cxxflags "$consumer/main.cpp" -o "$tmp/consumer_pc" $pc_flags -Wl,-rpath,"$prefix/$libdir" \
  || fail "building with pkg-config flags failed"
check_run "$tmp/consumer_pc"
# A C program built as C99 through pkg-config.
# shellcheck disable=SC2086
${CC:-gcc} -std=c99 -Wall -Wextra -pedantic -Werror $cxxflags "$consumer/c/main.c" -o "$tmp/consumer_c_pc" $pc_flags \
  -Wl,-rpath,"$prefix/$libdir" || fail "building the C program with pkg-config flags failed"
check_run "$tmp/consumer_c_pc"

# The README's examples, built and run as the README writes them, against an
# install under ~/.local and with the README's PATH and PKG_CONFIG_PATH lines:
# nothing of the build tree and no LD_LIBRARY_PATH.
readme=$(dirname "$0")/../../README.md
blocks=$(dirname "$0")/../readme/readme_blocks.py
if [ -n "$data" ]; then
  home=$tmp/home
  mkdir -p "$home/work"
  cmake --install "$build" --prefix "$home/.local" > "$tmp/install_home.log" || fail "install into ~/.local failed"
  cp "$data" "$home/work/demo.dat"
  block() { /usr/bin/python3 "$blocks" "$readme" "$@" || fail "README has no block $*"; }
  block "Example" cpp > "$home/work/my_program.cpp"
  block "From C" c > "$home/work/my_program.c"
  block "From other languages" python > "$home/work/ctypes_example.py"
  env_lines=$(block "Using the library from CMake" sh)
  cxx_line=$(block "Using the library from CMake" "" 0)
  c_line=$(block "From C" "" 0)
  (
    cd "$home/work"
    unset LD_LIBRARY_PATH PKG_CONFIG_PATH
    export HOME=$home
    eval "$env_lines"
    # A sanitizer build needs its runtime in every program it loads into.
    CXXFLAGS=$cxxflags CFLAGS=$cxxflags
    eval "${cxx_line/c++ /c++ \$CXXFLAGS }" -o my_program_cpp || fail "the README's C++ compile line failed"
    eval "${c_line/gcc /gcc \$CFLAGS }" -o my_program_c || fail "the README's C compile line failed"
    out=$(./my_program_cpp demo.dat) || fail "the README's C++ example failed: $out"
    grep -q "^Supply voltage \[V\]: 7000 samples" <<< "$out" || fail "the C++ example printed: $out"
    out=$(./my_program_c demo.dat) || fail "the README's C example failed: $out"
    grep -q "^Supply voltage \[V\]: 12.6 at 0 s" <<< "$out" || fail "the C example printed: $out"
    [ "$(command -v qxread)" = "$home/.local/bin/qxread" ] || fail "qxread is not on the README's PATH"
    qxread info demo.dat > /dev/null || fail "the installed qxread does not run from PATH"
    if [ -z "$cxxflags" ]; then  # the system interpreter cannot load a sanitizer build
      out=$(/usr/bin/python3 ctypes_example.py) || fail "the README's ctypes example failed: $out"
      grep -q "^\[(0.0, 12.6)" <<< "$out" || fail "the ctypes example printed: $out"
    fi
  ) || exit 1
fi

# The installed tool finds the installed library.
"$prefix/bin/qxread" --help > /dev/null || fail "installed qxread does not run"
if [ -n "$data" ]; then
  "$prefix/bin/qxread" info "$data" > /dev/null || fail "installed qxread cannot read the demo recording"
fi
echo "install_test: ok"
