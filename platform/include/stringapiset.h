// Windows API subset: stringapiset.
#pragma once

#include "windef.h"
#include "winerror.h"
