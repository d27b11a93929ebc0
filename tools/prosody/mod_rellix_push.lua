-- Routes the client's push-channel subscription to the stand-in push
-- service. The client sends <subscribe xmlns="kavora:push"> to its own bare
-- JID, as the maker's server expects; here the request goes on to the push
-- component (with the subscriber's full JID added) and its answer comes back
-- to the client from the bare JID it asked.
--
--   modules_enabled = { ..., "rellix_push" }
--   rellix_push_component = "push.rellix.test"

local st = require "util.stanza";
local id = require "util.id";

local component = module:get_option_string("rellix_push_component");
local xmlns_push = "kavora:push";

module:hook("iq-set/self/" .. xmlns_push .. ":subscribe", function(event)
	local origin, stanza = event.origin, event.stanza;
	if not component then
		origin.send(st.error_reply(stanza, "cancel", "service-unavailable"));
		return true;
	end
	local subscribe = st.clone(stanza:get_child("subscribe", xmlns_push));
	subscribe.attr.jid = origin.full_jid;
	local request = st.iq({ type = "set", from = module.host, to = component, id = id.short() })
		:add_child(subscribe);
	module:send_iq(request, nil, 10):next(function()
		origin.send(st.reply(stanza));
	end, function(err)
		origin.send(st.error_reply(stanza, err and err.type or "wait", err and err.condition or "remote-server-timeout"));
	end);
	return true;
end);
