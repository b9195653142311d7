#pragma once
// Sent through the current layout's callback manager when a commit of the Material page
// changes the environment image. Its class is its whole message.
#include "KelNotification.h"

class KelMatOptionsNotification : public KelNotification {
  KEL_DECLARE_CLASS(KelMatOptionsNotification)
  KelMatOptionsNotification();
  KelMatOptionsNotification(const KelMatOptionsNotification& other);
  KelMatOptionsNotification& operator=(const KelMatOptionsNotification& other);
  ~KelMatOptionsNotification() override;
};
