-- Token sign-in for the test server: the client's X-OAUTH2 (and the older
-- X-KAVORA-TOKEN) mechanism sends "\0<user JID>\0<access token>". The token
-- is checked by asking the stand-in OAuth server's user-info service who it
-- belongs to; the login succeeds only when that account is the user named.
-- A wrong, expired or revoked token fails with not-authorized.
--
--   authentication = "rellix_token"
--   rellix_token_userinfo_url = "https://127.0.0.1:PORT/oauth2/v1/userinfo"
--   rellix_token_cafile = "/path/ca.pem"       -- the stand-ins' test CA
--   rellix_token_service = "chat"              -- the service attribute we expect

local async = require "util.async";
local http = require "net.http";
local json = require "util.json";
local jid = require "util.jid";

local userinfo_url = module:get_option_string("rellix_token_userinfo_url");
local cafile = module:get_option_string("rellix_token_cafile");
local expected_service = module:get_option_string("rellix_token_service", "chat");
local xmlns_sasl = "urn:ietf:params:xml:ns:xmpp-sasl";
local xmlns_kavora_auth = "kavora:auth";

local https = http.new({
	sslctx = {
		mode = "client", protocol = "any", options = { "no_sslv2", "no_sslv3", "no_tlsv1", "no_tlsv1_1" },
		verify = { "peer", "fail_if_no_peer_cert" }, cafile = cafile,
	};
});

local mechanisms = { ["X-OAUTH2"] = true, ["X-KAVORA-TOKEN"] = true };

-- Who owns the token, by the user-info service; nil when nobody does.
local function email_for_token(token)
	if not userinfo_url then
		module:log("error", "rellix_token_userinfo_url is not set");
		return nil;
	end
	local ok, response, err = pcall(async.wait_for, https:request(userinfo_url, {
		headers = { Authorization = "Bearer " .. token };
	}));
	if not ok or not response then
		module:log("warn", "User-info request failed: %s", tostring(ok and err or response));
		return nil;
	end
	if response.code ~= 200 then
		module:log("debug", "User-info refused the token (HTTP %d)", response.code);
		return nil;
	end
	local info = json.decode(response.body);
	return info and info.email;
end

local sasl_method = {};
sasl_method.__index = sasl_method;

local function new_sasl(session)
	return setmetatable({ session = session }, sasl_method);
end

function sasl_method:clean_clone() return new_sasl(self.session); end

function sasl_method:mechanisms() return mechanisms; end

function sasl_method:select(mechanism)
	if self.selected or not mechanisms[mechanism] then return false; end
	self.selected = mechanism;
	return true;
end

function sasl_method:process(message)
	if not message then return "failure", "malformed-request"; end
	local authzid, user, token = message:match("^([^%z]*)%z([^%z]+)%z([^%z]+)$");
	if not user or authzid ~= "" then return "failure", "malformed-request"; end
	local attrs = self.session.rellix_auth_attrs or {};
	if attrs.service ~= expected_service then
		return "failure", "not-authorized", "Token for another service";
	end
	local node, host = jid.split(jid.prep(user));
	if not node or host ~= module.host then
		return "failure", "not-authorized", "Unknown account";
	end
	local email = email_for_token(token);
	if not email or jid.prep(email) ~= node .. "@" .. host then
		return "failure", "not-authorized";
	end
	self.username = node;
	return "success";
end

-- The service attribute rides on the auth element, which the SASL object
-- does not see: note it before the login module takes the element.
module:hook("stanza/urn:ietf:params:xml:ns:xmpp-sasl:auth", function(event)
	local stanza = event.stanza;
	local service;
	for name, value in pairs(stanza.attr) do
		if name == xmlns_kavora_auth .. "\1service" then service = value; end
	end
	event.origin.rellix_auth_attrs = { service = service };
end, 10);

local provider = {};

function provider.test_password() return nil, "Only token sign-in"; end
function provider.get_password() return nil, "Only token sign-in"; end
function provider.set_password() return nil, "Only token sign-in"; end
function provider.user_exists() return true; end
function provider.create_user() return nil, "Accounts live in the OAuth server"; end
function provider.delete_user() return nil, "Accounts live in the OAuth server"; end
function provider.users() return function() return nil; end; end
function provider.get_sasl_handler(session) return new_sasl(session); end

module:provides("auth", provider);
