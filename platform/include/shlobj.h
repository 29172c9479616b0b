// Windows API subset: shlobj.
#pragma once

#include "windef.h"
#include "winerror.h"
