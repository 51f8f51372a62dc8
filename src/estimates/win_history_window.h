#pragma once
#include <optional>
#include <string>

#include "run/kostra.h"

// The mark-up of the balanced bid chosen from an owner's past lettings, on
// the screen: F7 in the balanced bid window.

namespace kostra {

// Opens the window "MARK-UP FROM WIN HISTORY" for the estimate `estimateNo`:
// the owner typed, Enter shows for each mark-up the chance of winning, the
// NET of the balanced bid and the expected NET from the owner's lettings
// whose seal is trusted, with the bar on the suggested mark-up and the
// model's assumptions below. Enter on a row gives its mark-up; Esc gives
// none. Fewer lettings than the model needs show "not enough results" and no
// table. Nothing is written.
std::optional<double> chooseMarkupFromWinHistory(Kostra& k, const std::string& estimateNo);

}  // namespace kostra
