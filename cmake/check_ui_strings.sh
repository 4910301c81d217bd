#!/usr/bin/env bash
# Names every English sentence handed straight to a widget or a message without going through
# the translation catalogue (kv::tr or the file's text helper): a string literal of words, bare
# or in QStringLiteral/QLatin1String/QString, as the argument of setText, setToolTip,
# setWindowTitle, setPlaceholderText, setStatusTip, setWhatsThis, the message HUD's
# showMessage/showFailure/showNotice or a QMessageBox, or as a dialog's or an error's title,
# message or detail. Markup, symbols and single words are not
# sentences and pass. A line that must stay as it is (a window title other programs look for)
# says why with "// untranslated: …". Usage: check_ui_strings.sh <source dir>
set -euo pipefail
cd "$1"
calls='(setText|setToolTip|setWindowTitle|setPlaceholderText|setStatusTip|setWhatsThis|showMessage|showFailure|showNotice|QMessageBox::[a-z]+)'
wrap='(QStringLiteral|QLatin1String|QLatin1StringView|QString::fromUtf8|QString::fromLatin1|QString)'
# A literal that starts with a letter or an opening quote and holds a space: a sentence, or the
# start of one that the code goes on with ("Copied " + name).
sentence='"(\\u201[Cc]|“|‘)?[A-Za-z][^"]* [^"]*"'
pattern="\\b${calls}\\((([^;\"]*,\\s*)?${wrap}\\(|)\\s*${sentence}|\\.(title|message|detail) = ${wrap}\\(${sentence}"
found=$(find . \( -path ./.git -o -path './build*' -o -name node_modules -o -path ./bench -o -path ./testing \
                 -o -path ./tools -o -path ./scripts -o -path ./cmake -o -path ./docs -o -name testing \) -prune -o \
             -type f \( -name '*.cpp' -o -name '*.h' \) \
             ! -name '*_test.cpp' ! -name '*_tests.cpp' ! -name '*_benchmark.cpp' ! -name '*_fuzz.cpp' \
             ! -name '*_fixture.cpp' ! -name '*_fixture_*.cpp' -print \
        | LC_ALL=C sort | xargs grep -HnP "$pattern" | grep -v '// untranslated: ' || true)
if [ -n "$found" ]; then
  echo "These texts reach the screen without the translation catalogue; wrap them in kv::tr (or the"
  echo "file's text helper), with %1 for the parts filled in, or say why not with // untranslated: …"
  echo "$found"
  exit 1
fi
