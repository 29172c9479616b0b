// Windows API subset: winuser.
#pragma once

#include "windef.h"
#include "winerror.h"
