#pragma once
// Base of every notification: widgets send them to their subscribers, and the application's
// callback manager hands them to whoever subscribed to their class.
#include "KelRuntime.h"

class KelNotification : public KelBaseUnknown {
  KEL_DECLARE_CLASS(KelNotification)
  explicit KelNotification(int kind = 0);
  KelNotification(const KelNotification& other);
  KelNotification& operator=(const KelNotification& other);
  ~KelNotification() override;
  int GetNotificationKind() const { return kind_; }

 private:
  int kind_;
};
