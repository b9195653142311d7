/*
 * Registers the notification class with the runtime and defines its construction and copying; the
 * integer kind is copied alongside the base part.
 */
#include "KelNotification.h"

KEL_IMPLEMENT_CLASS(KelNotification, KelClassKindImplementation, KelBaseUnknown, "KelNull", "Kel", new KelNotification)

KelNotification::KelNotification(int kind) : kind_(kind) {}
KelNotification::KelNotification(const KelNotification& other) : KelBaseUnknown(other), kind_(other.kind_) {}
KelNotification& KelNotification::operator=(const KelNotification& other) {
  KelBaseUnknown::operator=(other);
  kind_ = other.kind_;
  return *this;
}
KelNotification::~KelNotification() = default;
