// The call's media session, incoming video and speaker history.
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
