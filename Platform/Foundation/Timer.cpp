#include "Platform/Foundation/Timer.h"
