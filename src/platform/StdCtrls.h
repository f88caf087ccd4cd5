// Zelmora - network traffic monitor. The editable drop-down list of the toolkit layer.
#pragma once

#include <functional>
#include <string>

#include "platform/Classes.h"
#include "platform/Controls.h"
#include "platform/Graphics.h"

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

// A line of text that sizes itself to its text (AutoSize), opaque in its colour or
// transparent over its parent. Colours that name the palette's entries follow the palette
// when it changes.
class TLabel : public TControl {
 public:
  explicit TLabel(TControl* owner = nullptr);

  [[nodiscard]] const std::string& Caption() const noexcept { return FCaption; }
  void SetCaption(const std::string& value);
  [[nodiscard]] TColor Color() const noexcept { return FColor; }
  void SetColor(TColor value);
  [[nodiscard]] bool Transparent() const noexcept { return FTransparent; }
  void SetTransparent(bool value);
  // Font name and height as a form description gives them (a negative height is the
  // character height in pixels); the names map onto the desktop's fonts.
  void SetFont(const TFont& font);

 private:
  void FitToText();
  void UpdateLook();

  std::string FCaption;
  TColor FColor = clBtnFace;
  TColor FFontColor = clWindowText;
  bool FTransparent = false;
};

// The on-screen editable drop-down list: eight entries per drop-down, unsorted, with
// case-insensitive inline completion of typed text. OnChange runs after every change the
// user makes (typing, a pick from the list, a completion) with the final text, and never
// for a text the program sets.
class TComboBox : public TControl, public TCustomComboBox {
 public:
  explicit TComboBox(TControl* owner = nullptr);

  [[nodiscard]] std::string Text() const override;
  void SetText(const std::string& value) override;
  void AddItem(const std::string& item) override;
  void SetFont(const TFont& font);

  std::function<void()> OnChange;

  // What the box does with a user's typing: the text as typed, and whether the user added
  // characters at its end (only then is it completed). Public for tests.
  void UserTyped(const std::string& typed, bool appended);
  // A pick of entry index from the list by the user.
  void UserPicked(int index);

 private:
  void ShowText(const std::string& value);
  void Change();
};

}  // namespace zelmora
