#!/usr/bin/env bash
# Installs what is missing, builds the application and runs it against local
# stand-ins of every service it talks to, on loopback: the stand-in servers (tools/standins), prosody with our token sign-in and
# push plug-ins (tools/prosody) and the push component. A demo account and
# two other people are made through the stand-ins' control endpoint, one of
# whom has already written to the demo account; the application signs the
# demo account in through the provider's page, syncs, starts a group with
# the two, sends a message and a photo, lets the two answer through the
# control endpoint, takes their answers pushed over XMPP and prints the
# conversation list with each conversation's last events. Everything started
# here is stopped again when the script ends.
#
# One state folder is kept from run to run, as a user's phone keeps its
# application: the application's home (its signed-in account, stores and
# keychain) and the stand-ins' database beside it, since a home is only good
# for the services that know its account; the stand-ins take the same ports
# again where they are free, for the photos' addresses in stored messages
# to load. The next run finds the account
# signed in and goes on from where it stopped; the people are made (and
# Alex's first message written) only when the folder is new. --fresh
# starts with an empty folder.
#
#   tools/run-app.sh [--fresh] [--stay] [other rellix options]
#   tools/run-app.sh --call [--video] [--fresh] [--full-rooms] [other rellix options]
#   tools/run-app.sh --help            (its options; nothing is started)
#
# --call: a group voice call instead of the messages. The call rooms'
# component (tools/standins/room_component.py, the rooms' media endpoint)
# joins prosody; a second application, signed in as Alex in a home of its
# own, waits for a ring; the demo account rings its group with Alex and Sam
# and joins the call, Alex's instance answers, and the two hold the call
# for a while, each printing (prefixed [demo] and [alex]) who is in it, who
# speaks, the audio figures and which tones it heard at what SNR. Sam is
# rung but has no instance. Without a sound card each instance's synthetic
# microphone plays a tone of its own (demo 440 Hz, Alex 660 Hz); with one,
# ALSA's default device is used.
#
# --call --video: a group video call of the same two. Each instance sends
# the synthetic camera's pictures (each carries its frame number), shows
# the other's tile and its own self view on the call page, reads the number
# back from every frame it renders, and every few seconds prints the
# frame rates sent and received, the sizes, the bitrate, the loss, the
# NACKs and FIRs the room's endpoint routed, the freezes and the
# glass-to-glass latency; the same go into call-demo.json and
# call-alex.json, from which each reads the other's camera clock.
#
# With a display (DISPLAY or WAYLAND_DISPLAY) the application's screens open
# in a window while the demo runs; --headless keeps it off the display, and
# --screenshot DIR writes each screen shown as a PNG file.
#
# Options after the script's own go to the application after the ones the
# script gives it; a single-valued option given again (--addresses, --xmpp,
# --account, --push-sender) takes the later value, so yours win.
#
# RELLIX_APP_BUILD_DIR picks the build folder (default build/app),
# RELLIX_APP_STATE the kept state folder (default BUILD_DIR/run),
# RELLIX_JOBS the number of compile jobs.
set -euo pipefail
usage() {
  cat <<'USAGE'
usage: bash tools/run-app.sh [--fresh] [--call [--video] [--full-rooms]] [rellix options]

Builds the application (only what changed), starts local stand-ins of every
service it talks to on loopback (the stand-in servers, prosody, the push
component and, for a call, the call rooms), runs the demo against them and
stops them all at the end. What it keeps (the accounts, the application's
home) is in one state folder, so that the next run goes on from this one.

Its own options:
  --fresh        start with an empty state folder: new accounts, a new sign-in
  --call         a group voice call instead of the messages: a second
                 application, signed in as Alex, answers the demo account's
                 ring; both print who is in the call, who speaks and the audio
  --video        with --call: a video call (the synthetic camera on both sides)
  --full-rooms   with --call: rooms without the "lite" feature, so that the
                 call page's participants page opens
  --help, -h     this text; nothing is built or started

Any other option goes to the application after the script's own (a
single-valued one given again takes the later value), for example:
  --headless     keep the application's window off the display
  --stay         stay online after the demo and print what comes (Ctrl-C ends)
  --verbose      the application's diagnostic log on the terminal
The application's own --help lists them all (BUILD_DIR/RellixApp/Source/rellix --help).

Environment:
  RELLIX_APP_BUILD_DIR   the build folder (default build/app)
  RELLIX_APP_STATE       the kept state folder (default BUILD_DIR/run)
  RELLIX_JOBS            compile jobs (default: what the memory allows)
USAGE
}
fresh=0
call=0
video=0
app_args=()
room_args=()
for arg in "$@"; do
  if [ "$arg" = "--help" ] || [ "$arg" = "-h" ]; then usage; exit 0
  elif [ "$arg" = "--fresh" ]; then fresh=1
  elif [ "$arg" = "--call" ]; then call=1
  elif [ "$arg" = "--video" ]; then video=1
  elif [ "$arg" = "--full-rooms" ]; then room_args+=(--full-rooms)
  else app_args+=("$arg"); fi
done
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh"
build=${RELLIX_APP_BUILD_DIR:-$root/build/app}
# Before the build, so that an unusable folder is said at once.
state=${RELLIX_APP_STATE:-$build/run}
if [ "$fresh" = 1 ]; then rm -rf "$state"; fi
# The state folder is the application's data: it must be ours to write.
if ! mkdir -p "$state" 2>/dev/null || ! chmod 700 "$state" 2>/dev/null || [ ! -w "$state" ] ||
  ! ( : >"$state/.writable" ) 2>/dev/null; then
  echo "run-app: cannot write in the state folder $state; give RELLIX_APP_STATE a folder of yours"
  exit 1
fi
rm -f "$state/.writable"
if [ "$video" = 1 ] && [ "$call" != 1 ]; then
  echo "run-app: --video goes with --call"
  exit 1
fi

# Only the application's own target: the tests and benchmarks stay out.
jobs=${RELLIX_JOBS:-}
if [ -z "$jobs" ]; then
  avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
  by_memory=$(( avail_kb / (1200 * 1024) ))
  [ "$by_memory" -ge 1 ] || by_memory=1
  jobs=$(( $(nproc) < by_memory ? $(nproc) : by_memory ))
fi
heavy=$(( jobs > 2 ? jobs / 2 : 1 ))
if [ ! -f "$build/build.ninja" ]; then
  # A first build from nothing took about 12 minutes on 6 jobs (some 72
  # job-minutes); a warm compiler cache makes it shorter.
  echo "run-app: building the application for the first time with $jobs jobs (RELLIX_JOBS sets them):" \
    "about $(( (72 + jobs - 1) / jobs )) minutes; later runs build only what changed"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRELLIX_BUILD_TESTS=OFF \
    -DRELLIX_HEAVY_JOBS="$heavy"
else
  echo "run-app: building what changed with $jobs jobs"
fi
cmake --build "$build" --target rellix --parallel "$jobs"
app="$build/RellixApp/Source/rellix"

python=/usr/bin/python3
domain=rellix.test
push_domain=push.$domain
rooms_domain=rooms.$domain
# A second script on the same folder would start a second set of services
# on the one database; the application's own lock on its home says so too,
# but only after everything here has started.
exec 9>"$state/run-app.lock"
if ! flock -n 9; then
  echo "run-app: another run-app.sh is using $state; wait for it to end or give RELLIX_APP_STATE another folder"
  exit 1
fi
new_state=0
[ -f "$state/standins.db" ] || new_state=1
pids=()
cleanup() {
  local i
  # Last started first: the push component's long poll would otherwise hold
  # the stand-ins' shut-down.
  for (( i = ${#pids[@]} - 1; i >= 0; i-- )); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  # The services' runtime files go; their database, CA and the home stay.
  rm -rf "$state/prosody"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until FILE holds a line matching PATTERN, while process PID lives.
wait_for_line() {
  local file=$1 pattern=$2 pid=$3 i
  for i in $(seq 1 600); do
    grep -q "$pattern" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { echo "run-app: $file:"; tail -20 "$file"; return 1; }
    sleep 0.1
  done
  echo "run-app: timed out waiting for \"$pattern\" in $file"
  return 1
}
json() { "$python" -c 'import json,sys; d=json.load(open(sys.argv[1])); print(eval(sys.argv[2], {"d": d}))' "$@"; }
free_port() { "$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
control() {  # control PATH JSON: the JSON (passwords) on standard input, the token from its file
  printf '%s' "$2" | "$python" -c '
import sys, urllib.request
token = open(sys.argv[2]).readline().strip()
req = urllib.request.Request(sys.argv[1], data=sys.stdin.buffer.read(),
                             headers={"Content-Type": "application/json", "Authorization": "Bearer " + token})
sys.stdout.write(urllib.request.urlopen(req, timeout=30).read().decode())' "$control_url$1" "$control_token_file"
}

# The stand-ins.
mkdir -p "$state/standins" "$state/prosody/data"
"$python" "$root/tools/standins/launch.py" --state-dir "$state/standins" --db "$state/standins.db" \
  >"$state/standins.log" 2>&1 &
pids+=($!)
wait_for_line "$state/standins.log" "standins ready:" "${pids[-1]}"
addresses=$state/standins/addresses.json
ca=$(json "$addresses" 'd["caCertificate"]')
control_url=$(json "$addresses" 'd["endpoints"]["control"]')
control_token_file=$(json "$addresses" 'd["controlTokenFile"]')
# prosody's token check calls the user-info service by name, which the
# stand-ins' certificate carries as localhost.
userinfo=$(json "$addresses" 'd["oauth"]["userInfoUrl"].replace("127.0.0.1", "localhost", 1)')
echo "run-app: stand-ins up (addresses in $addresses)"

# prosody, with a certificate for the XMPP domain from the stand-ins' CA, so
# the application trusts one CA for every service.
p=$state/prosody
(
  cd "$p"
  openssl ecparam -name prime256v1 -genkey -noout -out server.key 2>/dev/null
  openssl req -new -key server.key -subj "/CN=$domain" -out server.csr 2>/dev/null
  printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n' "$domain" >ext.cnf
  openssl x509 -req -in server.csr -CA "$ca" -CAkey "$(dirname "$ca")/ca.key" -CAcreateserial \
    -CAserial "$p/ca.srl" -days 2 -sha256 -extfile ext.cnf -out server.pem 2>/dev/null
)
client_port=$(free_port)
component_port=$(free_port)
while [ "$component_port" = "$client_port" ]; do component_port=$(free_port); done
# The components' shared secret: in owner-only files, never on a command line.
(umask 077 && openssl rand -hex 16 >"$p/component-secret")
secret=$(cat "$p/component-secret")
cat >"$p/prosody.cfg.lua" <<CFG
pidfile = "$p/prosody.pid"
data_path = "$p/data"
certificates = "$p"
run_as_root = true
daemonize = false
plugin_paths = { "$root/tools/prosody" }
modules_enabled = { "tls", "saslauth", "ping", "rellix_push" }
modules_disabled = { "s2s", "offline", "c2s_legacyauth" }
c2s_ports = { $client_port }
c2s_interfaces = { "127.0.0.1" }
c2s_direct_tls_ports = {}
legacy_ssl_ports = {}
component_ports = { $component_port }
component_interfaces = { "127.0.0.1" }
http_ports = {}
https_ports = {}
c2s_require_encryption = true
allow_unencrypted_plain_auth = false
ssl = { certificate = "$p/server.pem", key = "$p/server.key", protocol = "tlsv1_2+" }
authentication = "rellix_token"
rellix_token_userinfo_url = "$userinfo"
rellix_token_cafile = "$ca"
storage = "memory"
log = { { levels = { min = "info" }, to = "file", filename = "$p/prosody.log" } }
VirtualHost "$domain"
  rellix_push_component = "$push_domain"
Component "$push_domain"
  component_secret = "$secret"
Component "$rooms_domain"
  component_secret = "$secret"
CFG
chmod 600 "$p/prosody.cfg.lua"
prosody --config "$p/prosody.cfg.lua" -F >"$state/prosody.out" 2>&1 &
pids+=($!)
for i in $(seq 1 600); do
  "$python" -c 'import socket,sys; [socket.create_connection(("127.0.0.1", int(a)), 1).close() for a in sys.argv[1:]]' \
    "$client_port" "$component_port" 2>/dev/null && break
  kill -0 "${pids[-1]}" 2>/dev/null || { echo "run-app: prosody exited"; tail -20 "$p/prosody.log"; exit 1; }
  sleep 0.1
done
echo "run-app: prosody up on 127.0.0.1:$client_port (domain $domain)"

# The push component: drains each subscribed account's outbox into XMPP.
"$python" "$root/tools/standins/push_component.py" --addresses "$addresses" \
  --server "127.0.0.1:$component_port" --domain "$push_domain" --secret-file "$p/component-secret" >"$state/push.log" 2>&1 &
pids+=($!)
wait_for_line "$state/push.log" "push component ready" "${pids[-1]}"
echo "run-app: push component up ($push_domain)"

# The call rooms: the rooms' component with its media endpoint; its joins
# and leaves drive the stand-ins' call API, and it keeps the rings. Up in
# every mode: a call can be started from the window too.
"$python" "$root/tools/standins/room_component.py" --server "127.0.0.1:$component_port" --domain "$rooms_domain" \
  --secret-file "$p/component-secret" --control-token-file "$control_token_file" --media-endpoint \
  --control "$control_url" --log-file "$state/rooms.log" "${room_args[@]}" \
  >"$state/rooms.out" 2>&1 &
pids+=($!)
wait_for_line "$state/rooms.out" "room component ready" "${pids[-1]}"
rooms_url=$(sed -n 's/^room component ready //p' "$state/rooms.out" | head -1)
echo "run-app: call rooms up ($rooms_domain, media endpoint; control $rooms_url)"

# The people: the demo account and the two others of its new group, made
# once for the folder; the demo password is kept beside the database
# (owner-only), for the next run to sign in with when it must.
if [ "$new_state" = 1 ]; then
password=$(openssl rand -hex 12)
(umask 077 && printf '%s\n' "$password" >"$state/demo-password")
control /people "{\"email\": \"demo@$domain\", \"password\": \"$password\", \"displayName\": \"Demo User\"}" >/dev/null
# The chat server takes the account: its domain allows the service and the
# mail chat archive is on.
control "/people/demo@$domain" '{"configBits": {"5": true, "6": true}}' >/dev/null
for person in "alex:Alex Rivera" "sam:Sam Chen"; do
  other_password=$(openssl rand -hex 12)
  control /people "{\"email\": \"${person%%:*}@$domain\", \"password\": \"$other_password\", \"displayName\": \"${person#*:}\"}" >/dev/null
  control "/people/${person%%:*}@$domain" '{"configBits": {"5": true, "6": true}}' >/dev/null
  (umask 077 && printf '%s\n' "$other_password" >"$state/${person%%:*}-password")
done
# The demo's circles and Alex's profile, for the people pages to show.
control "/people/demo@$domain/circles" "{\"name\": \"Friends\", \"members\": [\"alex@$domain\"]}" >/dev/null
control "/people/demo@$domain/circles" "{\"name\": \"Work\", \"members\": [\"sam@$domain\"]}" >/dev/null
control "/people/alex@$domain" '{"profile": {"employments": [{"employer": "Northwind Studio", "title": "Product designer"}]}}' >/dev/null
# Something for the first sync to find: Alex wrote before the demo account
# was on this device.
earlier=$(control /conversations "{\"creator\": \"alex@$domain\", \"type\": 1, \"participants\": [\"demo@$domain\"], \"status\": \"active\"}")
earlier_id=$("$python" -c 'import json,sys; print(json.loads(sys.argv[1])["id"])' "$earlier")
control "/conversations/$earlier_id/messages" "{\"sender\": \"alex@$domain\", \"text\": \"Are you on here yet?\"}" >/dev/null
echo "run-app: made the accounts demo@$domain, alex@$domain and sam@$domain in the stand-ins; alex wrote to demo"
else
  password=$(cat "$state/demo-password")
  echo "run-app: the stand-ins keep demo@$domain, alex@$domain and sam@$domain from the last run ($state; --fresh starts over)"
fi

# The call: Alex's own instance (its home beside the demo's) waits for the
# ring before the demo account rings.
mkdir -p "$state/home"
app_common=(--addresses "$addresses" --xmpp "127.0.0.1:$client_port" --push-sender "$push_domain")
if [ "$call" = 1 ]; then
  # Alex's password, kept beside the demo's (a folder from before the call
  # mode gets one now) and his account let in by the chat server.
  if [ ! -f "$state/alex-password" ]; then
    (umask 077 && openssl rand -hex 12 >"$state/alex-password")
    control "/people/alex@$domain" "{\"password\": \"$(cat "$state/alex-password")\", \"configBits\": {\"5\": true, \"6\": true}}" >/dev/null
  fi
  mkdir -p "$state/home-alex"
  : >"$state/alex.out"
  call_args=(--rooms "$rooms_domain" --call-figures)
  # Each side's figures file carries its camera clock for the other's latency.
  alex_video=()
  demo_video=()
  if [ "$video" = 1 ]; then
    rm -f "$state/call-demo.json" "$state/call-alex.json"
    alex_video=(--video --synthetic-camera --peer-figures "$state/call-demo.json")
    demo_video=(--video --synthetic-camera --peer-figures "$state/call-alex.json" --rings "$rooms_url")
  fi
  RELLIX_HOME="$state/home-alex" RELLIX_DEMO_PASSWORD="$(cat "$state/alex-password")" \
    "$app" "${app_common[@]}" --account "alex@$domain" --answer-calls --rings "$rooms_url" --tone 660 \
    --talk-turn 2/2 --window-side right "${alex_video[@]}" "${call_args[@]}" "$state/call-alex.json" "${app_args[@]}" > >(tee "$state/alex.out" | sed -u 's/^/[alex] /') 2>&1 &
  alex_pid=$!
  pids+=($alex_pid)
  for i in $(seq 1 1200); do
    grep -q "waiting for a call" "$state/alex.out" 2>/dev/null && break
    kill -0 "$alex_pid" 2>/dev/null || { echo "run-app: Alex's instance ended before it waited for a call"; exit 1; }
    sleep 0.1
  done
  RELLIX_HOME="$state/home" RELLIX_DEMO_PASSWORD="$password" \
    "$app" "${app_common[@]}" --account "demo@$domain" --other "alex@$domain" --other "sam@$domain" --call --tone 440 --talk-turn 1/2 --window-side left \
    "${demo_video[@]}" "${call_args[@]}" "$state/call-demo.json" "${app_args[@]}" > >(sed -u 's/^/[demo] /') 2>&1 &
  app_pid=$!
  trap 'kill -TERM "$app_pid" "$alex_pid" 2>/dev/null || true' INT TERM
  status=0
  wait "$app_pid" || status=$?
  alex_status=0
  wait "$alex_pid" || alex_status=$?
  echo "run-app: the call's figures are in $state/call-demo.json and $state/call-alex.json"
  [ "$status" = 0 ] && [ "$alex_status" = 0 ] || exit 1
  exit 0
fi

# A background job of this script ignores SIGINT, so an interrupt (or a
# SIGTERM to the script) reaches the application as SIGTERM. Its home (data
# folder, defaults, keychain) is the kept one, and the demo password goes
# in its environment, not on its command line.
mkdir -p "$state/home"
RELLIX_HOME="$state/home" RELLIX_DEMO_PASSWORD="$password" \
  "$app" --addresses "$addresses" --xmpp "127.0.0.1:$client_port" --push-sender "$push_domain" \
  --account "demo@$domain" --other "alex@$domain" --other "sam@$domain" --rooms "$rooms_domain" "${app_args[@]}" &
app_pid=$!
trap 'kill -TERM "$app_pid" 2>/dev/null || true' INT TERM
while :; do
  status=0
  wait "$app_pid" || status=$?
  kill -0 "$app_pid" 2>/dev/null || break
done
exit "$status"
