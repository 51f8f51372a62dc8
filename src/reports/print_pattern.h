#pragma once
// moved; kept for code not yet updated
#include "format/print_pattern.h"
