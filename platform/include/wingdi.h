// Windows API subset: wingdi.
#pragma once

#include "windef.h"
#include "winerror.h"
