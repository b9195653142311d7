#include "material_options/KelMatOptionsNotification.h"

// The meta class is defined with the module's other registrations (registration/).

KelMatOptionsNotification::KelMatOptionsNotification() : KelNotification(0) {}
KelMatOptionsNotification::KelMatOptionsNotification(const KelMatOptionsNotification& other)
    : KelNotification(other) {}
KelMatOptionsNotification& KelMatOptionsNotification::operator=(const KelMatOptionsNotification& other) {
  KelNotification::operator=(other);
  return *this;
}
KelMatOptionsNotification::~KelMatOptionsNotification() = default;
