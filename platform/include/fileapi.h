// Windows API subset: fileapi.
#pragma once

#include "windef.h"
#include "winerror.h"
