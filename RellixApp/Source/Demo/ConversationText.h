// The account's conversations and their events as lines of readable text,
// for the main job: people by name, times in UTC, photos with their size,
// renames and people added or leaving.
//
// Main queue: only the public (main-queue) side of the live objects is read.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class KRMConversation;
class KRMConversationEvent;
class KRMConversationsPerson;

// A person's name: the model's display name, first name or fallback name
// when it has one, otherwise `fallback(personId)`, otherwise "someone".
using PersonNameFallback = std::function<std::string(const std::string& personId)>;
std::string ConversationTextPersonName(const std::shared_ptr<KRMConversationsPerson>& person,
                                       const PersonNameFallback& fallback);

// "Weekend plans (group with Demo User, Alex Rivera, Sam Chen)".
std::string ConversationTextTitle(const std::shared_ptr<KRMConversation>& conversation,
                                  const PersonNameFallback& fallback);

// "06:12:03 UTC  Alex Rivera: \"Hello\"", "... Sam Chen: a photo (64x48) ...",
// "... Sam Chen renamed the conversation to \"Weekend plans\"". Empty for
// the store's paging markers, which are no events to a reader.
std::string ConversationTextEvent(const std::shared_ptr<KRMConversationEvent>& event,
                                  const PersonNameFallback& fallback);

// UTC wall-clock time of a server timestamp in seconds, "HH:MM:SS UTC".
std::string ConversationTextTime(double secondsSince1970);
