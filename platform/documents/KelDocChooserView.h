#pragma once
// For a front end that shows the document chooser in a window of its own: what a chooser's
// dialog asks of the person. Page code never needs it: it works with the chooser's interface.
#include "KelDialog.h"
#include "KelUserAgent.h"

// Fills `request` (the dialog's name, its title and the chooser's filters) and `mode`, when
// given, for the dialog of a document chooser; false for any other widget, or for a chooser's
// dialog whose chooser has ended.
bool KelDescribeDocChooser(const KelDialog* dialog, KelChooserRequest& request, int* mode = nullptr);
