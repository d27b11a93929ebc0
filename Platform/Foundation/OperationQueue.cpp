#include "Platform/Foundation/OperationQueue.h"
