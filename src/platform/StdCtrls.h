// Zelmora - network traffic monitor. The editable drop-down list of the toolkit layer.
#pragma once

#include <string>

#include "platform/Classes.h"

namespace zelmora {

// An editable drop-down list: an unsorted item list and a free text. This base keeps both
// in memory, which is all a program without a screen needs; the on-screen combo box
// derives from it and keeps its widget in step. Setting the text from the program never
// counts as a user's change.
class TCustomComboBox {
 public:
  TCustomComboBox() = default;
  TCustomComboBox(const TCustomComboBox&) = delete;
  TCustomComboBox& operator=(const TCustomComboBox&) = delete;
  virtual ~TCustomComboBox() = default;

  [[nodiscard]] virtual std::string Text() const { return FText; }
  virtual void SetText(const std::string& value) { FText = value; }
  virtual void AddItem(const std::string& item) { FItems.Add(item); }
  [[nodiscard]] const TStrings& Items() const noexcept { return FItems; }

 protected:
  TStrings FItems;
  std::string FText;
};

}  // namespace zelmora
