// The whole dispatch layer: queues, timer sources, dispatch-once, main loop.
#pragma once

#include "Platform/Dispatch/Block.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Once.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Dispatch/TimerSource.h"
