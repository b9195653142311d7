#pragma once
// Page editors of the application's settings dialog and the factories that make them. The
// dialog never links against a page's classes: it finds the factories as extensions of the
// "KelUserSettingsManager" component, asks them whether they serve an editor and has them
// create it, and drives the editor through its KelIUserSettings tie.
#include <new>
#include <vector>

#include "KelRuntime.h"
#include "KelString.h"

class KelDialog;  // the dialog toolkit's widget base

// ---------------------------------------------------------------- the page-editor interface
class KelIUserSettings : public KelBaseUnknown {
  KEL_DECLARE_INTERFACE(KelIUserSettings)
  virtual void BuildEditor(KelDialog* parent) = 0;
  virtual void SetUserSettingsValue(void* data) = 0;
  virtual void CommitModification(void* data) = 0;
  virtual void CancelModification(void* data) = 0;
  virtual KelStatus CloseWindowFromEditor() = 0;
  virtual void ResetUserSettingsValue() = 0;
};
inline constexpr KelIID IID_KelIUserSettings = KelMakeId("KelIUserSettings");

// ---------------------------------------------------------------- the page-editor base
// The framework's defaults of every editor operation. A settings page replaces the operations
// of the KelIUserSettings interface; the ones taking lists of objects serve property editors.
class KelEditor : public KelBaseUnknown {
  KEL_DECLARE_CLASS(KelEditor)
  KelEditor();
  ~KelEditor() override;

  // Builds the editor's widgets under `parent`. Default: an editor without widgets.
  virtual void BuildEditor(KelDialog* parent);
  // Asks the window holding the editor to close: the holder sees IsCloseRequested().
  virtual KelStatus CloseWindowFromEditor();
  // Default title: the editor's class name.
  virtual KelUnicodeString GetEditorTitle() const;
  // Shows the values of the edited objects. Default: the editor edits no objects.
  virtual void SetPropertyValue(const std::vector<KelBaseUnknown*>& objects, void* data);
  virtual void SetUserSettingsValue(void* data);
  virtual void ResetUserSettingsValue();
  virtual void CommitModification(void* data);
  // Default: one commit of the editor's own state, whatever the objects.
  virtual void CommitModification(const std::vector<KelBaseUnknown*>& objects, void* data);
  virtual void CancelModification(void* data);
  // Default: one cancel of the editor's own state, whatever the objects.
  virtual void CancelModification(const std::vector<KelBaseUnknown*>& objects, void* data);
  // 1: the viewers may be redrawn after a commit.
  virtual int OKToRepaintOnCommit() const;
  // Puts into `edited` the objects of `selection` the editor can edit; returns their count.
  // Default: none.
  virtual int ExtractFromSelection(const std::vector<KelBaseUnknown*>& selection,
                                   std::vector<KelBaseUnknown*>& edited);
  // 1 when the editor can work with the document. Default: any document.
  virtual int QueryAcceptDocument(KelBaseUnknown* document) const;
  virtual void SetEditorSize(int width, int height);
  // The undo step of the last commit, with one reference for the caller. Default: none.
  virtual KelBaseUnknown* GetUndoFromEditor();

  int IsCloseRequested() const { return closeRequests_ > 0; }
  int GetCloseRequestCount() const { return closeRequests_; }
  void GetEditorSize(int& width, int& height) const;

 protected:
  KelEditor(const KelEditor& other);
  KelEditor& operator=(const KelEditor& other);

 private:
  int closeRequests_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// ---------------------------------------------------------------- factories
// What the host asks of every page-editor factory. A page's own factory interface derives
// from this one by single inheritance, so the runtime's pointer to a factory tie is a valid
// pointer to this interface.
class KelIEditorFactory : public KelBaseUnknown {
  KEL_DECLARE_INTERFACE(KelIEditorFactory)
  // True when the factory makes the page editor of that class name.
  virtual unsigned char Support(const KelUnicodeString& editorName) = 0;
  // Makes the editor and gives its interface of that name (one reference), or null.
  virtual KelBaseUnknown* Create(const KelUnicodeString& interfaceName) = 0;
};
inline constexpr KelIID IID_KelIEditorFactory = KelMakeId("KelIEditorFactory");

// Base of a page-editor factory: an extension of the editor-manager components.
class KelEditorFactory : public KelExtensionAdapter {
  KEL_DECLARE_CLASS(KelEditorFactory)
  KelEditorFactory();
  ~KelEditorFactory() override;
  virtual unsigned char Support(const KelUnicodeString& editorName) const = 0;
  virtual KelBaseUnknown* Create(const KelUnicodeString& interfaceName) const = 0;

 protected:
  KelEditorFactory(const KelEditorFactory& other);
  KelEditorFactory& operator=(const KelEditorFactory& other);
};

// ---------------------------------------------------------------- ties
// The KelIUserSettings tie of an editor class `Impl` (derived from KelEditor). A tie whose
// implementation could not be made answers its calls with nothing done.
template <class Impl>
class KelTieUserSettings : public KelTie<KelIUserSettings> {
 public:
  // A new tie linked to `object` (or to what `create` makes when `object` is null), with one
  // reference; null when it cannot be allocated.
  static KelBaseUnknown* Build(const KelMetaClass* tieMeta, KelBaseUnknown* object, void* runtimeArgument,
                               const KelCLSID& classId, KelCreateFunction create) {
    auto* tie = new (std::nothrow) KelTieUserSettings;
    if (!tie) return nullptr;
    tie->state_.context = Tie_Construct(tie, tie->state_, tieMeta, object, runtimeArgument, classId, create);
    return tie;
  }

  void BuildEditor(KelDialog* parent) override {
    if (Impl* editor = Editor()) Held(editor, [&] { editor->BuildEditor(parent); });
  }
  void SetUserSettingsValue(void* data) override {
    if (Impl* editor = Editor()) Held(editor, [&] { editor->SetUserSettingsValue(data); });
  }
  void CommitModification(void* data) override {
    if (Impl* editor = Editor()) Held(editor, [&] { editor->CommitModification(data); });
  }
  void CancelModification(void* data) override {
    if (Impl* editor = Editor()) Held(editor, [&] { editor->CancelModification(data); });
  }
  // Always the framework's own operation, whatever the editor replaces.
  KelStatus CloseWindowFromEditor() override {
    Impl* editor = Editor();
    if (!editor) return KEL_E_FAIL;
    KelStatus status = KEL_E_FAIL;
    Held(editor, [&] { status = editor->KelEditor::CloseWindowFromEditor(); });
    return status;
  }
  void ResetUserSettingsValue() override {
    if (Impl* editor = Editor()) Held(editor, [&] { editor->ResetUserSettingsValue(); });
  }

 private:
  KelTieUserSettings() = default;
  Impl* Editor() { return static_cast<Impl*>(state_.implementation); }
  // Runs one forwarded call with a reference on the editor for its length. Receivers run
  // inside some calls (the subscribers of a commit's notification), and one of them may
  // release the last reference to this tie: the tie then ends at once, and the editor when
  // its operation has returned instead of under it. Nothing here touches the tie after the
  // call, which may have ended it.
  template <class Function>
  void Held(Impl* editor, Function&& function) {
    editor->AddRef();
    Forward(function);
    editor->Release();
  }
};

// The tie of a page's factory interface `Interface` (derived from KelIEditorFactory) for the
// factory class `Impl` (derived from KelEditorFactory).
template <class Interface, class Impl>
class KelTieEditorFactory : public KelTie<Interface> {
 public:
  static KelBaseUnknown* Build(const KelMetaClass* tieMeta, KelBaseUnknown* object, void* runtimeArgument,
                               const KelCLSID& classId, KelCreateFunction create) {
    auto* tie = new (std::nothrow) KelTieEditorFactory;
    if (!tie) return nullptr;
    tie->state_.context = Tie_Construct(tie, tie->state_, tieMeta, object, runtimeArgument, classId, create);
    return tie;
  }

  unsigned char Support(const KelUnicodeString& editorName) override {
    Impl* factory = Factory();
    if (!factory) return 0;
    return this->Forward([&] { return factory->Support(editorName); });
  }
  KelBaseUnknown* Create(const KelUnicodeString& interfaceName) override {
    Impl* factory = Factory();
    if (!factory) return nullptr;
    return this->Forward([&] { return factory->Create(interfaceName); });
  }

 private:
  KelTieEditorFactory() = default;
  Impl* Factory() { return static_cast<Impl*>(this->state_.implementation); }
};

// The interface `I` of `object`, identified by `iid`, with one reference for the caller, or
// null. Interfaces derive from KelBaseUnknown by single inheritance, so the runtime's pointer
// converts to the interface's.
template <class I>
I* KelQueryInterfaceAs(KelBaseUnknown* object, const KelIID& iid) {
  if (!object) return nullptr;
  void* out = nullptr;
  if (object->QueryInterface(iid, &out) < 0 || !out) return nullptr;
  return static_cast<I*>(static_cast<KelBaseUnknown*>(out));
}

// ---------------------------------------------------------------- host side
// One page editor that a loaded module offers, and the factory class that makes it.
struct KelPageEditorInfo {
  KelString editorClass;
  const KelMetaClass* factoryClass = nullptr;
};

// Every page editor some factory supports: the candidates are the classes of the dictionary
// that implement "KelIUserSettings"; the factories are the extensions of
// "KelUserSettingsManager", each created through the dictionary and asked `Support`.
std::vector<KelPageEditorInfo> KelFindPageEditors();

// Creates the page editor through its factory and gives its KelIUserSettings interface with
// one reference; null when the factory does not make it.
KelIUserSettings* KelCreatePageEditor(const KelPageEditorInfo& editor);
// The same for the editor of that class name, through the first factory that supports it.
KelIUserSettings* KelCreatePageEditor(const char* editorClass);
