#!/bin/sh
# Compiler launcher of the header checks: the compiler only parses the check's source
# (-fsyntax-only: no code, no object), and the object the build expects is left empty, so the
# check runs again only when the header or what it includes changes.
#
#   check-header.sh COMPILER ARGS...                           parse with the project's compiler
#   check-header.sh --clang CLANGXX --pch PCH COMPILER ARGS... parse with clang against PCH
#
# With --clang the check parses with clang against a clang precompiled header of the same set
# (cmake/Layers.cmake says why), and the command is the project compiler's, translated: the set
# is read from PCH (-include-pch) rather than the compiler's own precompiled header, C++23 is
# named as clang 16 knows it, and libstdc++ 12 is told that clang's concepts are complete
# (it offers <expected> only then).
clang=
pch=
if [ "$1" = "--clang" ]; then
  clang=$2 pch=$4
  shift 4
fi
out=
prev=
for arg in "$@"; do
  [ "$prev" = "-o" ] && out=$arg
  prev=$arg
done
if [ -n "$clang" ]; then
  shift  # the project's compiler
  set -- "$@" -include-pch "$pch" -U__cpp_concepts -D__cpp_concepts=202002L \
    -Wno-builtin-macro-redefined -Wno-overloaded-virtual
  n=$#
  while [ "$n" -gt 0 ]; do
    arg=$1
    shift
    n=$((n - 1))
    case "$arg" in
      -std=c++23) set -- "$@" -std=c++2b ;;
      *) set -- "$@" "$arg" ;;
    esac
  done
  set -- "$clang" "$@"
fi
"$@" -fsyntax-only || exit
[ -z "$out" ] || : > "$out"
