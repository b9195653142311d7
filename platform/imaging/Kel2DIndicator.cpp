// Indicators: manipulators that belong to a viewpoint.
#include "Kel2DViewer.h"

// Keeps the viewpoint of an indicator alive for as long as the indicator exists, through one
// counted reference. The derived 2D class adds no state of its own here.
KEL_IMPLEMENT_CLASS(KelIndicator, KelClassKindImplementation, KelManipulator, "KelNull", "Kel", nullptr)
KEL_IMPLEMENT_CLASS(Kel2DIndicator, KelClassKindImplementation, KelIndicator, "KelNull", "Kel", nullptr)

KelIndicator::KelIndicator(KelCommand* father, const KelString& name, Kel2DViewpoint* viewpoint, int style1,
                           int style2)
    : KelManipulator(father, name), viewpoint_(viewpoint), style1_(style1), style2_(style2) {
  // Balanced by the Release in the destructor; a null viewpoint is allowed and skipped in both.
  if (viewpoint_) viewpoint_->AddRef();
}

KelIndicator::~KelIndicator() {
  if (viewpoint_) viewpoint_->Release();
}

Kel2DIndicator::Kel2DIndicator(KelCommand* father, const KelString& name, Kel2DViewpoint* viewpoint, int style1,
                               int style2)
    : KelIndicator(father, name, viewpoint, style1, style2) {}

Kel2DIndicator::~Kel2DIndicator() = default;
