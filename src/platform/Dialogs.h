// Zelmora - network traffic monitor. Small modal dialogs of the toolkit layer.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zelmora {

class TForm;

// One labelled text field of an input dialog. Texts are Windows-1252, as all window texts.
struct TInputField {
  std::string Label;           // e.g. "&Allowance in GB (10^9 bytes):", with an & mnemonic
  std::string AccessibleName;  // what a screen reader names the field
  std::string Value;           // in: the text shown first; out: the text typed
};

// Asked at OK with the fields' texts, in the fields' order: an empty answer lets the dialog
// close, any other is the message that says what is wrong.
using TInputValidator = std::function<std::string(const std::vector<std::string>& values)>;

// Shows a modal dialog titled caption, centred on owner (on the screen without a visible
// owner): one row per field, its label and a line edit (the label's mnemonic focuses the
// edit), then OK (the default button: Enter) and Cancel (Escape). Tab runs through the
// fields in order, then OK, then Cancel. validate, when set, is asked at OK: while it answers
// with a message, the dialog shows the message (a screen reader announces it as the first
// field's description), stays open and puts the focus on the first field. An exception from
// validate goes to the error box and leaves the dialog open. Returns true and the typed texts
// in fields at OK; false, with fields unchanged, at Cancel, Escape or the window's close
// button, and without a toolkit application (nothing is shown then). The dialog is gone when
// the call returns.
[[nodiscard]] bool InputQuery(const std::string& caption, std::vector<TInputField>& fields,
                              const TInputValidator& validate = {}, TForm* owner = nullptr);

}  // namespace zelmora
