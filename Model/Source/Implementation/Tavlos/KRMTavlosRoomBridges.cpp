// The room-side receivers: the room module's callbacks, the publish-
// subscribe and notice clients' signals, the conversation-id listener, and
// the answers of the call's room requests.
#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosBridges.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/tavlopubsubclient.h"

// ---- Room callbacks ----

void XmppChatroomCallbackHandler::OnEnterResult(vesk::XmppChatroomModule*, const vesk::XmppPresence* presence,
                                                vesk::ChatroomEnterStatus status) {
  // The call is held weakly here, so a callback that arrives after it has gone is dropped; while
  // the handler runs, the locked pointer keeps the call alive.
  if (auto tavlo = tavlo_.lock()) tavlo->didEnterChatroomWithStatus_presence(status, presence);
}

void XmppChatroomCallbackHandler::OnExitResult(vesk::XmppChatroomModule*, vesk::ChatroomExitStatus status) {
  if (auto tavlo = tavlo_.lock()) tavlo->didExitChatroomWithStatus(status);
}

void XmppChatroomCallbackHandler::OnMemberEntered(vesk::XmppChatroomModule*, const vesk::XmppChatroomMember* member) {
  // The member is handed on as a bare pointer inside this same callback, with no hop to another
  // queue, unlike the notices further down.
  if (auto tavlo = tavlo_.lock()) tavlo->memberEntered(member);
}

void XmppChatroomCallbackHandler::OnMemberExited(vesk::XmppChatroomModule*, const vesk::XmppChatroomMember* member) {
  if (auto tavlo = tavlo_.lock()) tavlo->memberExited(member);
}

void XmppChatroomCallbackHandler::OnMemberChanged(vesk::XmppChatroomModule*, const vesk::XmppChatroomMember* member) {
  if (auto tavlo = tavlo_.lock()) tavlo->memberChanged(member);
}

void XmppChatroomCallbackHandler::OnMessageReceived(vesk::XmppChatroomModule*, const vesk::XmlElement* message) {
  auto tavlo = tavlo_.lock();
  // A null message is treated like one without a subject child: both leave the pointer null and
  // end at the next check, so an ordinary chat message never touches the call's subject.
  const vesk::XmlElement* subject = message ? message->FirstNamed(vesk::QN_SUBJECT) : nullptr;
  if (!tavlo || !subject) return;
  const std::string text = subject->BodyText();
  // An empty subject element clears the subject.
  tavlo->setSubject(text.empty() ? std::nullopt : std::optional<std::string>(text));
}

// ---- Publish-subscribe ----

void TavloPubSubSignalHandler::connectToClient(vesk::TavloPubSubClient* client) {
  client->SignalRemoteMute.connect(this, &TavloPubSubSignalHandler::OnRemoteMute);
  client->SignalMediaBlock.connect(this, &TavloPubSubSignalHandler::OnMediaBlock);
  client->SignalAudioMuteChange.connect(this, &TavloPubSubSignalHandler::OnAudioMuteChange);
  client->SignalVideoMuteChange.connect(this, &TavloPubSubSignalHandler::OnVideoMuteChange);
  client->SignalRequestError.connect(this, &TavloPubSubSignalHandler::OnRequestError);
  // The audio and video mute errors share one slot, and the remote mute and media block errors on
  // the next lines share another, so the signals of each pair must keep a signature that fits
  // their common slot.
  client->SignalAudioMuteError.connect(this, &TavloPubSubSignalHandler::OnPublishError);
  client->SignalVideoMuteError.connect(this, &TavloPubSubSignalHandler::OnPublishError);
  client->SignalRemoteMuteError.connect(this, &TavloPubSubSignalHandler::OnTargetedError);
  client->SignalMediaBlockError.connect(this, &TavloPubSubSignalHandler::OnTargetedError);
}

// The target comes first and the originator second, here and in the call's method. The trailing
// flag is ignored, so the call is told the same whatever its value.
void TavloPubSubSignalHandler::OnRemoteMute(const std::string& muteeNick, const std::string& muterNick, bool) {
  if (auto tavlo = tavlo_.lock()) tavlo->didRemoteMuteFor_from(muteeNick, muterNick);
}

void TavloPubSubSignalHandler::OnMediaBlock(const std::string& blockeeNick, const std::string& blockerNick) {
  if (auto tavlo = tavlo_.lock()) tavlo->didMediaBlockFor_from(blockeeNick, blockerNick);
}

void TavloPubSubSignalHandler::OnAudioMuteChange(const std::string& nick, bool wasMuted, bool isMuted) {
  // A signal that repeats the state is dropped: false to true goes on to the call, true to true
  // ends here. The call's method takes the new state first and the nick second, the reverse of the
  // signal's order.
  if (wasMuted == isMuted) return;
  if (auto tavlo = tavlo_.lock()) tavlo->didChangeAudioMuteState_forUser(isMuted, nick);
}

void TavloPubSubSignalHandler::OnVideoMuteChange(const std::string& nick, bool wasMuted, bool isMuted) {
  if (wasMuted == isMuted) return;
  if (auto tavlo = tavlo_.lock()) tavlo->didChangeVideoMuteState_forUser(isMuted, nick);
}

// ---- Notices ----

int32_t CommonNotificationSignalHandler::notificationTypeForKind(vesk::UnsupportedNotificationType kind) {
  // A confirm notice becomes type 2 (interrupts) and an interrupt notice type 1 (stays); all other
  // kinds, including values this switch does not know, become type 0 (information).
  switch (kind) {
    case vesk::NOTIFICATION_CONFIRM: return KRMTavloNotificationTypeInterrupts;
    case vesk::NOTIFICATION_INTERRUPT: return KRMTavloNotificationTypeStays;
    default: return KRMTavloNotificationTypeInformation;
  }
}

void CommonNotificationSignalHandler::connectToClient(vesk::CommonNotificationPubSubClient* client) {
  client->SignalNotification.connect(this, &CommonNotificationSignalHandler::OnNotification);
  client->SignalNotificationRevoked.connect(this, &CommonNotificationSignalHandler::OnNotificationRevoked);
}

void CommonNotificationSignalHandler::OnNotification(const std::string& noticeId,
                                                     vesk::UnsupportedNotificationType kind,
                                                     const std::string& kindText, const std::string& message) {
  // The kind is translated before the hop, so the main queue sees the call model's own number,
  // with the raw kind text travelling beside it.
  const int32_t type = notificationTypeForKind(kind);
  // A local copy of the weak pointer lets the block do without this handler, which may be gone by
  // the time the main queue runs it. The strings arrive as references and are captured by value
  // for the same reason.
  std::weak_ptr<KRMTavlos> weak = tavlo_;
  // The notices belong to the main queue.
  KRCSharedAsyncQueues()->dispatchOnMainQueue([weak, noticeId, type, kindText, message] {
    // Locked only once the block runs: the queued block does not prolong the call's life, and a
    // call that went in the meantime gets no notice.
    if (auto tavlo = weak.lock())
      tavlo->didReceiveNotification_unsupportedMessageType_notificationType_message(noticeId, type, kindText, message);
  });
}

void CommonNotificationSignalHandler::OnNotificationRevoked(const std::string& noticeId) {
  std::weak_ptr<KRMTavlos> weak = tavlo_;
  // The revocation takes the same queue as the notice itself, so one signalled after its notice is
  // also queued after it.
  KRCSharedAsyncQueues()->dispatchOnMainQueue([weak, noticeId] {
    if (auto tavlo = weak.lock()) tavlo->didRevokeNotification(noticeId);
  });
}

// ---- Conversation id ----

void TavloConversationIdSignalHandler::OnConversationId(vesk::ConversationIdListenerTask*,
                                                        const std::string& conversationId) {
  // No hop here: the call is updated on the thread that raised the signal.
  if (auto tavlo = tavlo_.lock()) tavlo->updateConversationWithId(conversationId);
}

// ---- Request answers ----

TavloInviteTaskCallbackHandler::TavloInviteTaskCallbackHandler(vesk::TavloInviteTask* task, Block block)
    : block_(std::move(block)) {
  // The initializer has stored the block before either signal is connected, so no answer can
  // arrive while it is still missing.
  task->SignalInvited.connect(this, &TavloInviteTaskCallbackHandler::OnInvited);
  task->SignalError.connect(this, &TavloInviteTaskCallbackHandler::OnError);
}

void TavloInviteTaskCallbackHandler::OnInvited(vesk::TavloInviteTask* task) {
  // The exchange empties block_ before the block runs, so the block is called at most once even if
  // both signals fire or one fires twice. It runs from the local, which releases its captures on
  // return, and no member is read after it.
  if (auto block = std::exchange(block_, nullptr)) block(0, task);
}

void TavloInviteTaskCallbackHandler::OnError(vesk::IqTask* task, const vesk::XmlElement*) {
  // An invite error is reported as 3 whatever the stanza says, while the discovery and occupants
  // handlers below derive their code from it.
  if (auto block = std::exchange(block_, nullptr)) block(3, task);
}

TavloDiscoveryTaskCallbackHandler::TavloDiscoveryTaskCallbackHandler(vesk::TavloDiscoveryTask* task, Block block)
    : block_(std::move(block)) {
  task->SignalDiscovered.connect(this, &TavloDiscoveryTaskCallbackHandler::OnDiscovered);
  task->SignalError.connect(this, &TavloDiscoveryTaskCallbackHandler::OnError);
}

void TavloDiscoveryTaskCallbackHandler::OnDiscovered(vesk::TavloDiscoveryTask* task, bool success,
                                                     const std::string& name, const std::string& conversationId,
                                                     const std::set<std::string>& features,
                                                     const std::map<std::string, std::string>&) {
  // Taken out before success is looked at, so that both outcomes use up the block.
  auto block = std::exchange(block_, nullptr);
  if (!block) return;
  // An unsuccessful discovery still carries code 0; the false after the task is what tells the
  // block that the name, id and features are empty. A block that tests the code alone would take
  // this for a discovered room.
  if (!success) return block(0, task, false, "", "", {});
  // The features reach the block in the set's sorted order and without duplicates; the map in the
  // last parameter is not passed on.
  block(0, task, true, name, conversationId, std::vector<std::string>(features.begin(), features.end()));
}

void TavloDiscoveryTaskCallbackHandler::OnError(vesk::IqTask* task, const vesk::XmlElement* stanza) {
  // The other arguments are the same as for an unsuccessful discovery, so only the code can tell
  // the two apart.
  if (auto block = std::exchange(block_, nullptr)) block(KRMXmppResultCodeForErrorStanza(stanza), task, false, "", "", {});
}

RoomOccupantsLookupTaskCallbackHandler::RoomOccupantsLookupTaskCallbackHandler(vesk::MucRoomOccupantsQueryTask* task,
                                                                               Block block)
    : block_(std::move(block)) {
  task->SignalOccupants.connect(this, &RoomOccupantsLookupTaskCallbackHandler::OnOccupants);
  task->SignalError.connect(this, &RoomOccupantsLookupTaskCallbackHandler::OnError);
}

void RoomOccupantsLookupTaskCallbackHandler::OnOccupants(vesk::MucRoomOccupantsQueryTask* task,
                                                         const std::vector<std::string>& occupants) {
  if (auto block = std::exchange(block_, nullptr)) block(0, task, occupants);
}

void RoomOccupantsLookupTaskCallbackHandler::OnError(vesk::IqTask* task, const vesk::XmlElement* stanza) {
  // An empty room also gives an empty list, but with code 0, so the block must read the code
  // before it trusts the list.
  if (auto block = std::exchange(block_, nullptr)) block(KRMXmppResultCodeForErrorStanza(stanza), task, {});
}
