#!/usr/bin/env bash
# scripts/check-includes on a copy of src/: the copy as it stands passes, and
# each bad include planted in it fails the check, which names the line and
# the rule it breaks.
#
#   check_includes_test.sh REPOSITORY_ROOT
set -euo pipefail

root="${1:?usage: check_includes_test.sh REPOSITORY_ROOT}"
check="$root/scripts/check-includes"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  printf 'FAIL: %s\n' "$1" >&2
  [ -z "${2:-}" ] || printf '%s\n' "$2" >&2
  exit 1
}

cp -r "$root/src" "$work/src"

status=0
out="$("$check" "$work/src" 2>&1)" || status=$?
[ "$status" -eq 0 ] || fail "the clean copy of src/ was refused (exit $status)" "$out"

# folder the planted file goes in; the include it carries; the rule the
# check must name
cases=(
  'core/utils;#include "ui/widgets/AppButton.h";core must not include'
  'core/errors;#include "data/db/Records.h";core must not include'
  'data/db;#include "platform/Paths.h";data must not include'
  'services/log;#include "app/ServiceRegistry.h";services must not include'
  'services/log;#  include <QtWidgets/QLabel>;services must not use widgets'
  'platform;#include "data/db/AppDatabase.h";platform must not include'
  'platform;#include <QDialog>;platform must not use widgets'
  'ui/widgets;#include "app/routes/Navigator.h";ui/widgets must not include'
  'ui/widgets;#include "ui/pages/configuracao/ConfiguracaoController.h";ui/widgets must not include'
)
for c in "${cases[@]}"; do
  IFS=';' read -r folder include rule <<<"$c"
  planted="$work/src/$folder/Plantado.cpp"
  printf '// planted by the test\n\n%s\n' "$include" >"$planted"
  status=0
  out="$("$check" "$work/src" 2>&1)" || status=$?
  rm -f "$planted"
  [ "$status" -eq 1 ] || fail "$include in $folder: expected exit 1, got $status" "$out"
  grep -qxF "src/$folder/Plantado.cpp:3: $include" <<<"$out" ||
    fail "$include in $folder: the offending line is not printed" "$out"
  grep -qF "breaks: $rule" <<<"$out" || fail "$include in $folder: the rule is not named" "$out"
done

# What the layers may use stays allowed.
printf '#include "core/utils/Clock.h"\n#include <QString>\n' >"$work/src/data/db/Permitido.cpp"
printf '#include "app/EmpresaAtivaController.h"\n#include <QWidget>\n' >"$work/src/ui/widgets/Permitido.cpp"
status=0
out="$("$check" "$work/src" 2>&1)" || status=$?
[ "$status" -eq 0 ] || fail "allowed includes were refused (exit $status)" "$out"

echo "check-includes: every planted edge refused, the clean copy passes"
