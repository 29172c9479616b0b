// Windows API subset: libloaderapi.
#pragma once

#include "windef.h"
#include "winerror.h"
