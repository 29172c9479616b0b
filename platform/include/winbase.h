// Windows API subset: winbase.
#pragma once

#include "windef.h"
#include "winerror.h"
