// The access-key code: "QOR-" and three groups of four characters. What a valid code is,
// what goes to the server when the user submits one, and how the code field shapes what
// is typed or pasted into it.
#pragma once

#include <QtCore/QString>

namespace qor::access {

// True when the trimmed text is "QOR-XXXX-XXXX-XXXX" with X from A–Z or 2–9. The test is
// case-sensitive, and it admits I, L and O, which the input formatter never produces.
bool isValidAccessCode(const QString& text);

// The code as submitted: trimmed, with one "QOR-" prefix (in any case) dropped and put
// back in upper case. The rest keeps its case, so a lower-case code stays invalid.
QString accessCodeForSubmit(const QString& text);

// The code field after an edit, and where the caret goes.
struct FormattedCode {
  QString text;
  int caret = 0;

  friend bool operator==(const FormattedCode&, const FormattedCode&) = default;
};

// Applied to the code field on every edit: whitespace and dashes go, letters are
// upper-cased, a leading "QOR" is dropped, only characters a code can hold stay (no I, L,
// O, 0 or 1), the first twelve of them are grouped by four behind "QOR-". Nothing left
// gives an empty field. The caret goes to the end.
class QorCodeInputFormatter {
 public:
  static FormattedCode format(const QString& edited);
};

}  // namespace qor::access
