#pragma once
// moved; kept for code not yet updated
#include "run/kostra.h"
