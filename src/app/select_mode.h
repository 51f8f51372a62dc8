#pragma once
// moved; kept for code not yet updated
#include "run/select_mode.h"
