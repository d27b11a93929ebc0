// A pushed batch of chat updates as a few lines of text for the console:
// one line per update, naming the conversation, the people and what
// happened, in the words a reader of the demo needs.
#pragma once

#include <memory>
#include <string>

class CPBClientBatchUpdate;

std::string PushTextForBatchUpdate(const std::shared_ptr<CPBClientBatchUpdate>& update);
