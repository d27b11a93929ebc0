#include "Platform/Dispatch/Dispatch.h"
