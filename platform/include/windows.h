// The Windows API subset that the system uses, provided on Linux by the platform layer.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "guiddef.h"
#include "unknwn.h"
#include "errhandlingapi.h"
#include "handleapi.h"
#include "synchapi.h"
#include "libloaderapi.h"
#include "sysinfoapi.h"
#include "stringapiset.h"
#include "fileapi.h"
#include "winbase.h"
#include "winuser.h"
#include "wingdi.h"
#include "winreg.h"
#include "combaseapi.h"
