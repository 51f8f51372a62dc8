#pragma once
// moved; kept for code not yet updated
#include "screen/menu_loop.h"
