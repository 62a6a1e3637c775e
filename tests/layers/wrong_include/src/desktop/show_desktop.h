#pragma once
// Allowed: a subsystem includes common.
#include "src/common/debug_log.h"
