/*
 * Defines the names the header declares: first the namespace texts, then qualified names that pair
 * a namespace with a local name, and last the plain values of stanza type attributes. The include
 * is needed for more than types: a const at namespace scope is private to its file unless an
 * extern declaration comes first, so without it other files would fail to link. The spellings are
 * protocol, shared with the peer, and changing one breaks matching without a compile error.
 */
#include "libdrellmobile/xmpp/constants.h"

namespace vesk {

// The default namespace of a client's stream. Stanzas such as message, presence and iq live in it,
// and so do their plain children such as show and priority.
const char NS_CLIENT[] = "jabber:client";
const char NS_STREAM[] = "http://etherx.jabber.org/streams";
// Qualifies the conditions inside a stream error, while the error element around them is in
// NS_STREAM. It is easily confused with NS_STANZA, which does the same for errors of a single
// stanza.
const char NS_XSTREAM[] = "urn:ietf:params:xml:ns:xmpp-streams";
const char NS_TLS[] = "urn:ietf:params:xml:ns:xmpp-tls";
const char NS_SASL[] = "urn:ietf:params:xml:ns:xmpp-sasl";
// Our own extension namespaces; the server side speaks the same names.
const char NS_KAVORA_AUTH[] = "kavora:auth";
const char NS_STANZA[] = "urn:ietf:params:xml:ns:xmpp-stanzas";
const char NS_BIND[] = "urn:ietf:params:xml:ns:xmpp-bind";
const char NS_SESSION[] = "urn:ietf:params:xml:ns:xmpp-session";
const char NS_PING[] = "urn:xmpp:ping";
const char NS_KAVORA_PUSH[] = "kavora:push";
const char NS_MUC_USER[] = "http://jabber.org/protocol/muc#user";
const char NS_NICKNAME[] = "http://jabber.org/protocol/nick";

const StaticQName QN_STREAM_STREAM = {NS_STREAM, "stream"};
const StaticQName QN_STREAM_FEATURES = {NS_STREAM, "features"};
const StaticQName QN_STREAM_ERROR = {NS_STREAM, "error"};

const StaticQName QN_TLS_STARTTLS = {NS_TLS, "starttls"};
const StaticQName QN_TLS_PROCEED = {NS_TLS, "proceed"};

const StaticQName QN_SASL_MECHANISMS = {NS_SASL, "mechanisms"};
const StaticQName QN_SASL_MECHANISM = {NS_SASL, "mechanism"};
const StaticQName QN_SASL_AUTH = {NS_SASL, "auth"};
const StaticQName QN_SASL_CHALLENGE = {NS_SASL, "challenge"};
const StaticQName QN_SASL_ABORT = {NS_SASL, "abort"};
const StaticQName QN_SASL_SUCCESS = {NS_SASL, "success"};

const StaticQName QN_KAVORA_AUTH_CLIENT_USES_FULL_BIND_RESULT = {NS_KAVORA_AUTH, "client-uses-full-bind-result"};
const StaticQName QN_KAVORA_AUTH_ALLOW_NON_KAVORA_LOGIN = {NS_KAVORA_AUTH, "allow-non-kavora-login"};
const StaticQName QN_KAVORA_AUTH_SERVICE = {NS_KAVORA_AUTH, "service"};

// These elements sit inside a stanza's error element, which itself is in NS_CLIENT. A search for a
// condition therefore needs a different namespace from the search for its parent.
const StaticQName QN_STANZA_BAD_REQUEST = {NS_STANZA, "bad-request"};
const StaticQName QN_STANZA_CONFLICT = {NS_STANZA, "conflict"};
const StaticQName QN_STANZA_FEATURE_NOT_IMPLEMENTED = {NS_STANZA, "feature-not-implemented"};
const StaticQName QN_STANZA_FORBIDDEN = {NS_STANZA, "forbidden"};
const StaticQName QN_STANZA_GONE = {NS_STANZA, "gone"};
const StaticQName QN_STANZA_INTERNAL_SERVER_ERROR = {NS_STANZA, "internal-server-error"};
const StaticQName QN_STANZA_ITEM_NOT_FOUND = {NS_STANZA, "item-not-found"};
const StaticQName QN_STANZA_JID_MALFORMED = {NS_STANZA, "jid-malformed"};
const StaticQName QN_STANZA_NOT_ACCEPTABLE = {NS_STANZA, "not-acceptable"};
const StaticQName QN_STANZA_NOT_ALLOWED = {NS_STANZA, "not-allowed"};
const StaticQName QN_STANZA_PAYMENT_REQUIRED = {NS_STANZA, "payment-required"};
const StaticQName QN_STANZA_RECIPIENT_UNAVAILABLE = {NS_STANZA, "recipient-unavailable"};
const StaticQName QN_STANZA_REDIRECT = {NS_STANZA, "redirect"};
const StaticQName QN_STANZA_REGISTRATION_REQUIRED = {NS_STANZA, "registration-required"};
// The constant's name leaves out "remote" but the element's text must keep it, unlike the time-out
// condition next to it, where both have the word.
const StaticQName QN_STANZA_SERVER_NOT_FOUND = {NS_STANZA, "remote-server-not-found"};
const StaticQName QN_STANZA_REMOTE_SERVER_TIMEOUT = {NS_STANZA, "remote-server-timeout"};
const StaticQName QN_STANZA_RESOURCE_CONSTRAINT = {NS_STANZA, "resource-constraint"};
const StaticQName QN_STANZA_SERVICE_UNAVAILABLE = {NS_STANZA, "service-unavailable"};
const StaticQName QN_STANZA_SUBSCRIPTION_REQUIRED = {NS_STANZA, "subscription-required"};
const StaticQName QN_STANZA_UNDEFINED_CONDITION = {NS_STANZA, "undefined-condition"};
const StaticQName QN_STANZA_UNEXPECTED_REQUEST = {NS_STANZA, "unexpected-request"};
const StaticQName QN_STANZA_TEXT = {NS_STANZA, "text"};

const StaticQName QN_BIND_BIND = {NS_BIND, "bind"};
const StaticQName QN_BIND_RESOURCE = {NS_BIND, "resource"};
const StaticQName QN_BIND_JID = {NS_BIND, "jid"};

const StaticQName QN_MESSAGE = {NS_CLIENT, "message"};
const StaticQName QN_SUBJECT = {NS_CLIENT, "subject"};
const StaticQName QN_PRESENCE = {NS_CLIENT, "presence"};
const StaticQName QN_SHOW = {NS_CLIENT, "show"};
const StaticQName QN_STATUS = {NS_CLIENT, "status"};
const StaticQName QN_PRIORITY = {NS_CLIENT, "priority"};
const StaticQName QN_IQ = {NS_CLIENT, "iq"};
const StaticQName QN_ERROR = {NS_CLIENT, "error"};

const StaticQName QN_SESSION_SESSION = {NS_SESSION, "session"};

// NS_XML is not among the namespaces above; it comes in through the header. This is the attribute
// written as xml:lang, whose prefix XML itself reserves.
const StaticQName QN_XML_LANG = {NS_XML, "lang"};

// The empty namespace is deliberate and significant: in XML an attribute without a prefix belongs
// to no namespace, even when its element has a default one. Looking up "type" under NS_CLIENT
// would find nothing.
const StaticQName QN_NAME = {"", "name"};
const StaticQName QN_VERSION = {"", "version"};
const StaticQName QN_TO = {"", "to"};
const StaticQName QN_FROM = {"", "from"};
const StaticQName QN_TYPE = {"", "type"};
const StaticQName QN_ID = {"", "id"};
const StaticQName QN_CODE = {"", "code"};
const StaticQName QN_ACTION = {"", "action"};
const StaticQName QN_MECHANISM = {"", "mechanism"};
const StaticQName QN_JID = {"", "jid"};
const StaticQName QN_NICK = {"", "nick"};
const StaticQName QN_ATTR_STATUS = {"", "status"};
const StaticQName QN_KAVORA_CIRCLE_ID = {"", "kavora-circle-id"};
const StaticQName QN_KAVORA_USER_ID = {"", "kavora-user-id"};
const StaticQName QN_CHANNEL = {"", "channel"};
const StaticQName QN_XMLNS = {"", "xmlns"};

const StaticQName QN_PING = {NS_PING, "ping"};

const StaticQName QN_KAVORA_PUSH_PUSH = {NS_KAVORA_PUSH, "push"};
const StaticQName QN_KAVORA_PUSH_DATA = {NS_KAVORA_PUSH, "data"};
const StaticQName QN_KAVORA_PUSH_RECIPIENT = {NS_KAVORA_PUSH, "recipient"};
const StaticQName QN_KAVORA_PUSH_SUBSCRIBE = {NS_KAVORA_PUSH, "subscribe"};
const StaticQName QN_KAVORA_PUSH_ITEM = {NS_KAVORA_PUSH, "item"};


// The wrapper a room adds to presences; the item, status and other elements below are looked for
// inside it, not directly in the presence.
const StaticQName QN_MUC_USER_X = {NS_MUC_USER, "x"};
const StaticQName QN_MUC_USER_ITEM = {NS_MUC_USER, "item"};
// Carries a number in its code attribute (QN_CODE) rather than text, and a single presence may
// hold several of them.
const StaticQName QN_MUC_USER_STATUS = {NS_MUC_USER, "status"};
const StaticQName QN_MUC_USER_REASON = {NS_MUC_USER, "reason"};
const StaticQName QN_MUC_USER_ABUSE_VIOLATION = {NS_MUC_USER, "abuse-violation"};

const StaticQName QN_NICKNAME = {NS_NICKNAME, "nick"};

// The four type values of an iq: get and set ask, result and error answer. IqTask accepts only the
// last two as a reply.
const char STR_RESULT[] = "result";
const char STR_ERROR[] = "error";
const char STR_GET[] = "get";
const char STR_SET[] = "set";
const char STR_UNAVAILABLE[] = "unavailable";

}  // namespace vesk
