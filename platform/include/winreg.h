// Windows API subset: winreg.
#pragma once

#include "windef.h"
#include "winerror.h"
