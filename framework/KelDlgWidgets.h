#pragma once
// The toolkit's simple widgets: check button, editor, push button, label, combo, slider, and
// the lock widget that shows whether the administrator locked a setting and keeps the widgets
// under it from changing it. Every one is created with (parent, name, style) and belongs to its
// parent (see KelDialog.h). Values set by the program send no notification; the user-input seam
// (KelUserInput.h) is what changes them as the user would and notifies.
#include "KelDialog.h"
#include "KelSettingRepository.h"

// Check states.
inline constexpr int KelDlgChkBChecked = 0x40000;
inline constexpr int KelDlgChkBUnchecked = 0x80000;

class KelDlgCheckButton : public KelDialog {
  KEL_DECLARE_CLASS(KelDlgCheckButton)
  KelDlgCheckButton(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelDlgCheckButton() override;

  // 0x40000 checks, 0x80000 unchecks; any other state is ignored. The second argument is kept
  // for the callers' form: a state set by the program never notifies.
  void SetState(int state, int notify = 0);
  int GetState() const { return state_; }  // starts unchecked

  KelNotification* GetChkBModifyNotification();
  void DescribeState(std::string& line) const override;

 protected:
  friend class KelUserInput;
  virtual void UserToggle();  // flips the state, then notifies

 private:
  int state_ = KelDlgChkBUnchecked;
  KelNotification* modify_ = nullptr;
};

// A text editor. Its text is a sequence of lines separated by "\n"; a one-line editor holds one.
// An editor holds one line unless it is made with this style: then it holds several.
inline constexpr unsigned long KelDlgEditorMultiLine = 0x10;

class KelDlgEditor : public KelDialog {
  KEL_DECLARE_CLASS(KelDlgEditor)
  KelDlgEditor(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelDlgEditor() override;

  // A one-line editor shows the given text as its whole text, whatever the line. In a
  // multi-line editor a line below 0 stands for the whole text; line n ≥ 0 replaces that line,
  // adding empty lines up to it when the text has fewer.
  void SetLine(const KelUnicodeString& text, int line = -1);
  bool IsMultiLine() const { return (GetStyle() & KelDlgEditorMultiLine) != 0; }
  void SetText(const KelUnicodeString& text, int notify = 0);  // the whole text
  // Fills `text` with the whole text (line < 0) or with line n (empty past the last line).
  void GetLine(KelUnicodeString& text, int line = -1) const;
  KelUnicodeString GetText() const { return text_; }

  // Width of the visible part, and the most characters the user may type (0: no limit); kept
  // for the front end, and the second one enforced by the user-input seam.
  void SetVisibleTextWidth(int characters) { visibleWidth_ = characters; }
  void SetMaxCharacterWidth(int characters) { maxCharacters_ = characters; }
  int GetVisibleTextWidth() const { return visibleWidth_; }
  int GetMaxCharacterWidth() const { return maxCharacters_; }

  KelNotification* GetEditModifyNotification();
  KelNotification* GetEditFocusOutNotification();
  void DescribeState(std::string& line) const override;

 protected:
  friend class KelUserInput;
  virtual void UserType(const KelUnicodeString& text);  // replaces the text, one modify notification
  virtual void UserFocusOut();

 private:
  KelUnicodeString text_;
  int visibleWidth_ = 0;
  int maxCharacters_ = 0;
  KelNotification* modify_ = nullptr;
  KelNotification* focusOut_ = nullptr;
};

class KelDlgPushButton : public KelDialog {
  KEL_DECLARE_CLASS(KelDlgPushButton)
  KelDlgPushButton(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelDlgPushButton() override;
  KelNotification* GetPushBActivateNotification();

 protected:
  friend class KelUserInput;
  virtual void UserClick();

 private:
  KelNotification* activate_ = nullptr;
};

// A label: its title (from the resource file) and its icon; it takes no input.
class KelDlgLabel : public KelDialog {
  KEL_DECLARE_CLASS(KelDlgLabel)
  KelDlgLabel(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelDlgLabel() override;
};

// Combo line flag: append the line.
inline constexpr int KelDlgComboAppend = 0x40;

// A combo: lines counted from 0, and at most one selected line (−1: none).
class KelDlgCombo : public KelDialog {
  KEL_DECLARE_CLASS(KelDlgCombo)
  KelDlgCombo(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelDlgCombo() override;

  // Appends the line when `line` is below 0 or the flags hold 0x40; otherwise replaces line n
  // (appending when n is past the last line).
  void SetLine(const KelUnicodeString& text, int line = -1, int flags = KelDlgComboAppend);
  int GetLineCount() const { return static_cast<int>(lines_.size()); }
  KelUnicodeString GetLine(int line) const;  // empty outside the lines
  void ClearLine();                           // removes every line and the selection
  // Selects a line (a line outside the lines is ignored); never notifies.
  void SetSelect(int line, int notify = 0);
  int GetSelect() const { return select_; }
  void SetVisibleTextWidth(int characters) { visibleWidth_ = characters; }
  int GetVisibleTextWidth() const { return visibleWidth_; }

  KelNotification* GetComboSelectNotification();
  void DescribeState(std::string& line) const override;

 protected:
  friend class KelUserInput;
  virtual void UserPick(int line);  // selects, then notifies

 private:
  std::vector<KelUnicodeString> lines_;
  int select_ = -1;
  int visibleWidth_ = 0;
  KelNotification* select_notification_ = nullptr;
};

// A slider over a range of values; read and set as float.
class KelDlgSlider : public KelDialog {
  KEL_DECLARE_CLASS(KelDlgSlider)
  KelDlgSlider(KelDialog* parent, const KelString& name, unsigned long style = 0);
  ~KelDlgSlider() override;

  // The range and the number of steps between its ends (0: any value). A minimum above the
  // maximum, or a bound that is not finite, is refused (the range stays). The value is brought
  // into the new range.
  void SetRange(float minimum, float maximum, int steps);
  void GetRange(float& minimum, float& maximum, int& steps) const;
  // Decimals shown by the front end and by the text tree (0 to 9).
  void SetDecimalPoint(int decimals);
  int GetDecimalPoint() const { return decimals_; }
  // A value outside the range is brought to the nearest end; one that is not finite is ignored.
  // Never notifies.
  void SetCurrentValue(float value, int notify = 0);
  float GetCurrentValue() const { return value_; }

  KelNotification* GetSliderDragNotification();
  void DescribeState(std::string& line) const override;

  // Where a drag to `value` ends: inside the range and, with steps, on the nearest step.
  float SnapValue(double value) const;

 protected:
  friend class KelUserInput;
  virtual void UserDrag(float value);  // sets the snapped value, then notifies

 private:
  float minimum_ = 0.0f;
  float maximum_ = 1.0f;
  int steps_ = 0;
  int decimals_ = 2;
  float value_ = 0.0f;
  KelNotification* drag_ = nullptr;
};

// A lock widget, bound to one setting: a repository and a key, or a setting information (which
// is copied). It shows whether the administrator locked the setting, read live at each question,
// and the user-input seam refuses input to every widget associated with it while the setting
// is locked. A lock without a repository is never locked.
class KelDlgLock : public KelDialog {
  KEL_DECLARE_CLASS(KelDlgLock)
  KelDlgLock(KelDialog* parent, const KelString& name, unsigned long style, KelSettingRepository* repository,
             const KelString& key);
  KelDlgLock(KelDialog* parent, const KelString& name, const KelSettingInfo& info, unsigned long style = 0);
  KelDlgLock(KelDialog* parent, const KelString& name, const KelSettingInfo* info, unsigned long style = 0);
  ~KelDlgLock() override;

  // Puts a widget under this lock (once; a null widget is ignored). A widget may be under
  // several locks; the lock forgets a widget that dies, and the widget a lock that dies.
  void AddAssociatedDialog(KelDialog* widget);
  void RemoveAssociatedDialog(KelDialog* widget);
  const std::vector<KelDialog*>& GetAssociatedDialogs() const { return associated_; }

  const KelSettingInfo& GetSettingInfo() const { return info_; }
  const KelString& GetSettingKey() const { return info_.GetKey(); }
  // 1 when the administrator has locked the setting.
  int IsLocked() const;

  void DescribeState(std::string& line) const override;

 private:
  friend class KelDialog;  // a dying widget leaves its locks
  KelSettingInfo info_;
  std::vector<KelDialog*> associated_;
};
