#include "Platform/Foundation/RunLoop.h"
