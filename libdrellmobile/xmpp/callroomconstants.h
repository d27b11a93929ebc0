// The names of the call-room protocol: publish-subscribe (XEP-0060), the
// multi-user chat room (XEP-0045), service discovery and data forms, and the
// maker's own call extensions. Kept apart from constants.h, which holds the
// stream and login vocabulary. Plain constant data, any thread.
#pragma once

#include <string>

#include "libdrellmobile/base/qname.h"

namespace vesk {

extern const char NS_PUBSUB[];
extern const char NS_PUBSUB_EVENT[];
extern const char NS_MUC[];
extern const char NS_MUC_MEDIA[];
extern const char NS_PRESENTER[];
extern const char NS_KAVORA_PUBSUB[];
extern const char NS_MUC_UNSUPPORTED[];
extern const char NS_MUC_TAVLO[];
extern const char NS_KAVORA_MUC_USER[];
extern const char NS_SEARCH[];
extern const char NS_DISCO_INFO[];
extern const char NS_DATA_FORMS[];

// The room's block markers live in a namespace on the maker's web host,
// which is a setting; "http://<host>/session".
void SetParluxNamespaceHost(const std::string& host);
const std::string& NsParlux();
// A member's phone-bridge status goes in another namespace on the same kind
// of host: "http://<host>/pstn-conference". Both start on the build's web
// host. Set them before the signaling thread runs.
void SetPstnConferenceNamespaceHost(const std::string& host);
const std::string& NsPstnConference();
QName QnPstnConferenceStatus();

extern const StaticQName QN_PUBSUB;
extern const StaticQName QN_PUBSUB_ITEMS;
extern const StaticQName QN_PUBSUB_ITEM;
extern const StaticQName QN_PUBSUB_PUBLISH;
extern const StaticQName QN_PUBSUB_RETRACT;
extern const StaticQName QN_PUBSUB_EVENT;
extern const StaticQName QN_PUBSUB_EVENT_ITEMS;
extern const StaticQName QN_PUBSUB_EVENT_ITEM;
extern const StaticQName QN_PUBSUB_EVENT_RETRACT;

// The stanza condition a room's password refusal carries.
extern const StaticQName QN_STANZA_NOT_AUTHORIZED;

extern const StaticQName QN_MUC_X;
extern const StaticQName QN_KAVORA_MUC_USER_CLIENT_VERSION;
extern const StaticQName QN_KAVORA_MUC_USER_LOCALE;

extern const StaticQName QN_SEARCH_QUERY;
extern const StaticQName QN_SEARCH_ITEM;
extern const StaticQName QN_SEARCH_TAVLO_ID;
extern const StaticQName QN_SEARCH_ROOM_NAME;
extern const StaticQName QN_SEARCH_ROOM_DOMAIN;

extern const StaticQName QN_TAVLO_OCCUPANTS_QUERY;
extern const StaticQName QN_TAVLO_INVITE;
extern const StaticQName QN_TAVLO_INVITE_TYPE;
extern const StaticQName QN_TAVLO_NOTIFICATION_TYPE;
extern const StaticQName QN_TAVLO_INVITE_CONVERSATION;
extern const StaticQName QN_TAVLO_INVITEE;
extern const StaticQName QN_TAVLO_START_CONTEXT;
extern const StaticQName QN_TAVLO_PUBLIC;
extern const StaticQName QN_TAVLO_CONVERSATION_ID;

extern const StaticQName QN_DISCO_INFO_QUERY;
extern const StaticQName QN_DISCO_IDENTITY;
extern const StaticQName QN_DISCO_FEATURE;
extern const StaticQName QN_XDATA_X;
extern const StaticQName QN_XDATA_FIELD;
extern const StaticQName QN_XDATA_VALUE;

extern const StaticQName QN_MEDIA_AUDIO_MUTE;
extern const StaticQName QN_MEDIA_VIDEO_MUTE;
extern const StaticQName QN_MEDIA_VIDEO_PAUSE;
extern const StaticQName QN_MEDIA_RECORDING;
extern const StaticQName QN_MEDIA_BLOCK;
extern const StaticQName QN_PRESENTER_PRESENTER;
extern const StaticQName QN_PRESENTER_PRESENTATION_ITEM;

extern const StaticQName QN_KAVORA_FYI_IF_UNSUPPORTED;
extern const StaticQName QN_KAVORA_CONFIRM_IF_UNSUPPORTED;
extern const StaticQName QN_KAVORA_INTERRUPT_IF_UNSUPPORTED;

// Attributes without a namespace.
extern const StaticQName QN_NODE;
extern const StaticQName QN_NOTIFY;
extern const StaticQName QN_PUBLISHER;
extern const StaticQName QN_VAR;
extern const StaticQName QN_CREATE_ACTIVITY;
extern const StaticQName QN_PRESENTATION_TYPE;

}  // namespace vesk
