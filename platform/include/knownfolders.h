// Windows API subset: knownfolders.
#pragma once

#include "windef.h"
#include "winerror.h"
