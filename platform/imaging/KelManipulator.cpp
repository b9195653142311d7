// Manipulators: the begin-manipulate notification and the ending of a manipulator.
#include "Kel2DViewer.h"

KEL_IMPLEMENT_CLASS(KelBeginManipulateNotification, KelClassKindImplementation, KelNotification, "KelNull", "Kel",
                    nullptr)
KEL_IMPLEMENT_CLASS(KelManipulator, KelClassKindImplementation, KelCommand, "KelNull", "Kel", nullptr)

KelBeginManipulateNotification::KelBeginManipulateNotification() = default;
KelBeginManipulateNotification::~KelBeginManipulateNotification() = default;

void KelBeginManipulateNotification::GetWorldPoint(double point[2]) const {
  point[0] = world_[0];
  point[1] = world_[1];
}

void KelBeginManipulateNotification::Set(const KelUserPress& press, const double world[2]) {
  press_ = press;
  world_[0] = world[0];
  world_[1] = world[1];
}

KelManipulator::KelManipulator(KelCommand* father, const KelString& name) : KelCommand(name) {
  if (father) SetFather(father);
}

KelManipulator::~KelManipulator() {
  if (begin_) begin_->Release();
}

const char* KelManipulator::GetKelBeginManipulate() { return KelBeginManipulateNotification::ClassName(); }

void KelManipulator::Destroy() {
  if (ended_) return;
  ended_ = 1;
  SetFather(nullptr);
  Release();  // the creator's reference; may end the object
}

KelStatus KelManipulator::BeginManipulate(const KelUserPress& press, const double world[2]) {
  if (ended_) return KEL_E_FAIL;
  if (!begin_) begin_ = new KelBeginManipulateNotification;
  begin_->Set(press, world);
  // A callback may end this manipulator: keep it alive until the dispatch is over.
  AddRef();
  const int called = SendNotification(begin_);
  Release();
  return called;
}
