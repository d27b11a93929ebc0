/*
 * Holds the storage for the namespaces and element names that the header declares extern; without
 * those declarations, constants at namespace scope would be private to this file. Most names pair
 * a fixed namespace with a local name. Two namespaces depend on a host chosen at run time, so they
 * live in strings behind accessor functions, and a name in them is built when asked for.
 */
#include "libdrellmobile/xmpp/callroomconstants.h"

#include "RellixBuildSettings.h"
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

// These strings go over the wire, and XML compares namespaces character by character: a changed
// case or an added slash would stop elements from matching.
const char NS_PUBSUB[] = "http://jabber.org/protocol/pubsub";
const char NS_PUBSUB_EVENT[] = "http://jabber.org/protocol/pubsub#event";
const char NS_MUC[] = "http://jabber.org/protocol/muc";
const char NS_MUC_MEDIA[] = "kavora:muc#media";
const char NS_PRESENTER[] = "kavora:presenter";
const char NS_KAVORA_PUBSUB[] = "kavora:pubsub";
const char NS_MUC_UNSUPPORTED[] = "kavora:muc#unsupported";
const char NS_MUC_TAVLO[] = "kavora:muc#tavlo";
const char NS_KAVORA_MUC_USER[] = "kavora:muc#user";
const char NS_SEARCH[] = "jabber:iq:search";
const char NS_DISCO_INFO[] = "http://jabber.org/protocol/disco#info";
const char NS_DATA_FORMS[] = "jabber:x:data";

namespace {
// A local static is built on first use, so code running during static initialization can already
// ask for it. The reference is not const because the setter below writes through it.
std::string& ParluxNamespace() {
  static std::string ns = std::string("http://") + kRellixWebHost + "/session";
  return ns;
}
std::string& PstnConferenceNamespace() {
  static std::string ns = std::string("http://") + kRellixWebHost + "/pstn-conference";
  return ns;
}
}  // namespace

// Assigns to the same string object, so a reference obtained earlier from NsParlux() shows the new
// value too. The host goes in as given, without a scheme or path of its own.
void SetParluxNamespaceHost(const std::string& host) { ParluxNamespace() = "http://" + host + "/session"; }
const std::string& NsParlux() { return ParluxNamespace(); }
void SetPstnConferenceNamespaceHost(const std::string& host) {
  PstnConferenceNamespace() = "http://" + host + "/pstn-conference";
}
const std::string& NsPstnConference() { return PstnConferenceNamespace(); }
// Built at each call because its namespace can change; a constant like those below would be fixed
// to one host.
QName QnPstnConferenceStatus() { return QName(PstnConferenceNamespace(), "status"); }

// XEP-0060 uses one namespace for requests and another for notifications. Both have "items",
// "item" and "retract", so a lookup with the name from the wrong group finds nothing.
const StaticQName QN_PUBSUB = {NS_PUBSUB, "pubsub"};
const StaticQName QN_PUBSUB_ITEMS = {NS_PUBSUB, "items"};
const StaticQName QN_PUBSUB_ITEM = {NS_PUBSUB, "item"};
const StaticQName QN_PUBSUB_PUBLISH = {NS_PUBSUB, "publish"};
const StaticQName QN_PUBSUB_RETRACT = {NS_PUBSUB, "retract"};
const StaticQName QN_PUBSUB_EVENT = {NS_PUBSUB_EVENT, "event"};
const StaticQName QN_PUBSUB_EVENT_ITEMS = {NS_PUBSUB_EVENT, "items"};
const StaticQName QN_PUBSUB_EVENT_ITEM = {NS_PUBSUB_EVENT, "item"};
const StaticQName QN_PUBSUB_EVENT_RETRACT = {NS_PUBSUB_EVENT, "retract"};

// The chat room module reads this condition as code 401 when the refusal has no numeric code.
const StaticQName QN_STANZA_NOT_AUTHORIZED = {NS_STANZA, "not-authorized"};

const StaticQName QN_MUC_X = {NS_MUC, "x"};
// This and the locale travel as children of the "x" element in the presence that enters a room.
const StaticQName QN_KAVORA_MUC_USER_CLIENT_VERSION = {NS_KAVORA_MUC_USER, "client-version"};
const StaticQName QN_KAVORA_MUC_USER_LOCALE = {NS_KAVORA_MUC_USER, "locale"};

const StaticQName QN_SEARCH_QUERY = {NS_SEARCH, "query"};
const StaticQName QN_SEARCH_ITEM = {NS_SEARCH, "item"};
const StaticQName QN_SEARCH_TAVLO_ID = {NS_SEARCH, "tavlo-id"};
const StaticQName QN_SEARCH_ROOM_NAME = {NS_SEARCH, "room-name"};
const StaticQName QN_SEARCH_ROOM_DOMAIN = {NS_SEARCH, "room-domain"};

const StaticQName QN_TAVLO_OCCUPANTS_QUERY = {NS_MUC_TAVLO, "occupants-query"};
const StaticQName QN_TAVLO_INVITE = {NS_MUC_TAVLO, "invite"};
const StaticQName QN_TAVLO_INVITE_TYPE = {NS_MUC_TAVLO, "invite-type"};
const StaticQName QN_TAVLO_NOTIFICATION_TYPE = {NS_MUC_TAVLO, "notification-type"};
const StaticQName QN_TAVLO_INVITE_CONVERSATION = {NS_MUC_TAVLO, "tavlo-invite-conversation"};
const StaticQName QN_TAVLO_INVITEE = {NS_MUC_TAVLO, "invitee"};
const StaticQName QN_TAVLO_START_CONTEXT = {NS_MUC_TAVLO, "tavlo-start-context"};
const StaticQName QN_TAVLO_PUBLIC = {NS_MUC_TAVLO, "public"};
const StaticQName QN_TAVLO_CONVERSATION_ID = {NS_MUC_TAVLO, "conversation-id"};

const StaticQName QN_DISCO_INFO_QUERY = {NS_DISCO_INFO, "query"};
const StaticQName QN_DISCO_IDENTITY = {NS_DISCO_INFO, "identity"};
const StaticQName QN_DISCO_FEATURE = {NS_DISCO_INFO, "feature"};
const StaticQName QN_XDATA_X = {NS_DATA_FORMS, "x"};
const StaticQName QN_XDATA_FIELD = {NS_DATA_FORMS, "field"};
const StaticQName QN_XDATA_VALUE = {NS_DATA_FORMS, "value"};

const StaticQName QN_MEDIA_AUDIO_MUTE = {NS_MUC_MEDIA, "audio-mute"};
const StaticQName QN_MEDIA_VIDEO_MUTE = {NS_MUC_MEDIA, "video-mute"};
const StaticQName QN_MEDIA_VIDEO_PAUSE = {NS_MUC_MEDIA, "video-pause"};
const StaticQName QN_MEDIA_RECORDING = {NS_MUC_MEDIA, "recording"};
const StaticQName QN_MEDIA_BLOCK = {NS_MUC_MEDIA, "block"};
const StaticQName QN_PRESENTER_PRESENTER = {NS_PRESENTER, "presenter"};
const StaticQName QN_PRESENTER_PRESENTATION_ITEM = {NS_PRESENTER, "presentation-item"};

const StaticQName QN_KAVORA_FYI_IF_UNSUPPORTED = {NS_KAVORA_PUBSUB, "fyi-if-unsupported"};
const StaticQName QN_KAVORA_CONFIRM_IF_UNSUPPORTED = {NS_KAVORA_PUBSUB, "confirm-if-unsupported"};
const StaticQName QN_KAVORA_INTERRUPT_IF_UNSUPPORTED = {NS_KAVORA_PUBSUB, "interrupt-if-unsupported"};

// An unprefixed XML attribute does not take on its element's default namespace, so these are
// matched without one even on elements that have one.
const StaticQName QN_NODE = {"", "node"};
const StaticQName QN_NOTIFY = {"", "notify"};
const StaticQName QN_PUBLISHER = {"", "publisher"};
const StaticQName QN_VAR = {"", "var"};
const StaticQName QN_CREATE_ACTIVITY = {"", "create-activity"};
const StaticQName QN_PRESENTATION_TYPE = {"", "presentation-type"};

}  // namespace vesk
