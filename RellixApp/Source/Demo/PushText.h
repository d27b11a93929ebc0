// A pushed batch of chat updates as a few lines of text for the console:
// one line per update, naming the conversation, the people and what
// happened, in the words a reader of the demo needs.
#pragma once

#include <map>
#include <memory>
#include <string>

class CPBClientBatchUpdate;

// Empty when the batch holds nothing a reader needs (read positions,
// typing). `knownNames` (conversation id to name, from earlier batches; may be
// null) gives a rename the title it had before; the batch's names are
// written back into it.
std::string PushTextForBatchUpdate(const std::shared_ptr<CPBClientBatchUpdate>& update,
                                   std::map<std::string, std::string>* knownNames = nullptr);
