// The XMPP vocabulary: one constant per namespace and one qualified name per
// element or attribute the stack reads or writes, so that a name is spelled
// once. Plain constant data, usable from any thread.
#pragma once

#include <string>

#include "libdrellmobile/base/qname.h"

namespace vesk {

// The arrays are declared without a size, so sizeof does not compile on them in including code;
// measure the text instead. A name declared here but not defined in constants.cc goes unnoticed
// until something uses it and the link fails.
extern const char NS_CLIENT[];
extern const char NS_STREAM[];
extern const char NS_XSTREAM[];
extern const char NS_TLS[];
extern const char NS_SASL[];
extern const char NS_KAVORA_AUTH[];
extern const char NS_STANZA[];
extern const char NS_BIND[];
extern const char NS_SESSION[];
extern const char NS_PING[];
extern const char NS_KAVORA_PUSH[];
extern const char NS_MUC_USER[];
extern const char NS_NICKNAME[];

extern const StaticQName QN_STREAM_STREAM;
extern const StaticQName QN_STREAM_FEATURES;
// Reports a failure of the whole stream, after which the connection is closed. QN_ERROR further
// down concerns one stanza and leaves the stream usable.
extern const StaticQName QN_STREAM_ERROR;

extern const StaticQName QN_TLS_STARTTLS;
extern const StaticQName QN_TLS_PROCEED;

extern const StaticQName QN_SASL_MECHANISMS;
// An element listing one mechanism the server offers. QN_MECHANISM is the attribute of the auth
// element that names the one chosen.
extern const StaticQName QN_SASL_MECHANISM;
extern const StaticQName QN_SASL_AUTH;
extern const StaticQName QN_SASL_CHALLENGE;
extern const StaticQName QN_SASL_ABORT;
extern const StaticQName QN_SASL_SUCCESS;

extern const StaticQName QN_KAVORA_AUTH_CLIENT_USES_FULL_BIND_RESULT;
extern const StaticQName QN_KAVORA_AUTH_ALLOW_NON_KAVORA_LOGIN;
extern const StaticQName QN_KAVORA_AUTH_SERVICE;

// The stanza error conditions, indexed by condition number (see
// XmppStanzaError in xmppengine.h), then the error text element.
extern const StaticQName QN_STANZA_BAD_REQUEST;
extern const StaticQName QN_STANZA_CONFLICT;
extern const StaticQName QN_STANZA_FEATURE_NOT_IMPLEMENTED;
extern const StaticQName QN_STANZA_FORBIDDEN;
extern const StaticQName QN_STANZA_GONE;
extern const StaticQName QN_STANZA_INTERNAL_SERVER_ERROR;
extern const StaticQName QN_STANZA_ITEM_NOT_FOUND;
extern const StaticQName QN_STANZA_JID_MALFORMED;
extern const StaticQName QN_STANZA_NOT_ACCEPTABLE;
extern const StaticQName QN_STANZA_NOT_ALLOWED;
extern const StaticQName QN_STANZA_PAYMENT_REQUIRED;
extern const StaticQName QN_STANZA_RECIPIENT_UNAVAILABLE;
extern const StaticQName QN_STANZA_REDIRECT;
extern const StaticQName QN_STANZA_REGISTRATION_REQUIRED;
extern const StaticQName QN_STANZA_SERVER_NOT_FOUND;
extern const StaticQName QN_STANZA_REMOTE_SERVER_TIMEOUT;
extern const StaticQName QN_STANZA_RESOURCE_CONSTRAINT;
extern const StaticQName QN_STANZA_SERVICE_UNAVAILABLE;
extern const StaticQName QN_STANZA_SUBSCRIPTION_REQUIRED;
extern const StaticQName QN_STANZA_UNDEFINED_CONDITION;
extern const StaticQName QN_STANZA_UNEXPECTED_REQUEST;
// Optional human-readable detail beside the condition; decide on the condition element, not on
// this wording.
extern const StaticQName QN_STANZA_TEXT;

extern const StaticQName QN_BIND_BIND;
extern const StaticQName QN_BIND_RESOURCE;
// An element whose text is the full address the server assigned. Its resource can differ from the
// one requested, so take the address from here.
extern const StaticQName QN_BIND_JID;

extern const StaticQName QN_MESSAGE;
extern const StaticQName QN_SUBJECT;
extern const StaticQName QN_PRESENCE;
extern const StaticQName QN_SHOW;
extern const StaticQName QN_STATUS;
extern const StaticQName QN_PRIORITY;
extern const StaticQName QN_IQ;
// IqTask looks for this child when a reply has type error, and passes it to its error signal.
extern const StaticQName QN_ERROR;

extern const StaticQName QN_SESSION_SESSION;

extern const StaticQName QN_XML_LANG;

// Attributes without a namespace.
extern const StaticQName QN_NAME;
extern const StaticQName QN_VERSION;
extern const StaticQName QN_TO;
extern const StaticQName QN_FROM;
extern const StaticQName QN_TYPE;
extern const StaticQName QN_ID;
extern const StaticQName QN_CODE;
extern const StaticQName QN_ACTION;
extern const StaticQName QN_MECHANISM;
extern const StaticQName QN_JID;
extern const StaticQName QN_NICK;
// Spelled "status" like QN_STATUS, but an attribute without a namespace; the longer constant name
// keeps it apart from the presence's child element.
extern const StaticQName QN_ATTR_STATUS;
extern const StaticQName QN_KAVORA_CIRCLE_ID;
extern const StaticQName QN_KAVORA_USER_ID;
extern const StaticQName QN_CHANNEL;
extern const StaticQName QN_XMLNS;

extern const StaticQName QN_PING;

extern const StaticQName QN_KAVORA_PUSH_PUSH;
extern const StaticQName QN_KAVORA_PUSH_DATA;
extern const StaticQName QN_KAVORA_PUSH_RECIPIENT;
extern const StaticQName QN_KAVORA_PUSH_SUBSCRIBE;
extern const StaticQName QN_KAVORA_PUSH_ITEM;


extern const StaticQName QN_MUC_USER_X;
extern const StaticQName QN_MUC_USER_ITEM;
extern const StaticQName QN_MUC_USER_STATUS;
// Free text that may accompany a removal from the room, meant for showing to people.
extern const StaticQName QN_MUC_USER_REASON;
extern const StaticQName QN_MUC_USER_ABUSE_VIOLATION;

// An element with its own namespace, not to be swapped with QN_NICK, the plain attribute of the
// same spelling.
extern const StaticQName QN_NICKNAME;

// Texts of the stanzas.
extern const char STR_RESULT[];
// These are char arrays, so == between two of them compares addresses; one side has to be a string
// object for the text to be compared.
extern const char STR_ERROR[];
extern const char STR_GET[];
extern const char STR_SET[];
// A presence type, unlike the iq types above: it announces that the sender has gone.
extern const char STR_UNAVAILABLE[];

}  // namespace vesk
