#pragma once
// A subsystem reaching into another: the layer check must refuse this file.
#include "src/common/debug_log.h"
#include "src/desktop/show_desktop.h"
