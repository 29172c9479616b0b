// Windows API subset: sysinfoapi.
#pragma once

#include "windef.h"
#include "winerror.h"
