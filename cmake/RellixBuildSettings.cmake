# Product settings of the build: the OAuth 2.0 client, the identity
# provider's and the API front end's hosts, the developer key and the API
# client's product token. They land in generated/RellixBuildSettings.h, read
# by the web services client (Toolbox and ApiClient) and the layers above; code
# never carries them as literals.
set(RELLIX_OAUTH_CLIENT_ID "123456789012.apps.kavorausercontent.com" CACHE STRING "OAuth 2.0 client identifier")
set(RELLIX_OAUTH_CLIENT_SECRET "Rx7kQ2mZ9pL4vN8bT3cW6yHd" CACHE STRING "OAuth 2.0 client secret")
set(RELLIX_ACCOUNTS_HOST "accounts.kavora.com" CACHE STRING "The identity provider's accounts host")
set(RELLIX_API_FRONTEND_HOST "www.kavoraapis.com" CACHE STRING "The API front end's host")
set(RELLIX_WEB_HOST "www.kavora.com" CACHE STRING "The maker's web host")
set(RELLIX_WEB_DOMAIN "kavora.com" CACHE STRING "The maker's web domain")
set(RELLIX_XMPP_HOST "talk.kavora.com" CACHE STRING "The chat XMPP server (production)")
set(RELLIX_XMPP_BETA_HOST "talk-beta.kavora.com" CACHE STRING "The chat XMPP server (beta)")
set(RELLIX_XMPP_PORT "5222" CACHE STRING "The chat XMPP server's port")
set(RELLIX_XMPP_PUSH_SENDER "push.kavora.com" CACHE STRING "The push channel's sender JID")
set(RELLIX_XMPP_ROOM_SERVICE "rooms.kavora.com" CACHE STRING "The service that finds a call's room")
set(RELLIX_API_KEY "" CACHE STRING "Developer key sent to the APIs as \"key\" (empty: none)")
set(RELLIX_API_CLIENT_PRODUCT "ktl-api-client" CACHE STRING "Product token of the API client library in the User-Agent")
configure_file(${CMAKE_SOURCE_DIR}/cmake/RellixBuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/RellixBuildSettings.h @ONLY)
