// Windows API subset: combaseapi.
#pragma once

#include "windef.h"
#include "winerror.h"
