/*
 * Writes certificates and a configuration for a prosody server, runs it as a child process and
 * decides from its log and ports whether it is ready. Start writes the files once and then shares
 * Launch with Restart; Launch repeats LaunchOnce on new ports if the first ones turn out to be
 * taken. The ports are part of the configuration, so they are picked before it is written, and it
 * is written again whenever they change. A positive pid_ means that there is a child to stop and
 * reap.
 */
#include "tests/Support/ProsodyServer.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/Support/TestServers.h"

namespace rellix::test {

namespace {

// Lua string literal.
std::string luaQuote(const std::string& s) {
  // Turns a"b into "a\"b". Only quotes and backslashes are escaped, so the values must be single
  // lines.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Opening at the end makes the read position the size. A log that does not exist yet counts as 0,
// so a first start reads it from the beginning.
size_t fileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<size_t>(in.tellg()) : 0;
}

// What `path` holds past its first `offset` bytes.
std::string readFrom(const std::string& path, size_t offset) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(offset));
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

ProsodyServer::ProsodyServer() : folder_("rellix-prosody") {}

// The body runs before the members are destroyed, so the server has stopped before folder_ goes.
ProsodyServer::~ProsodyServer() { Stop(); }

bool ProsodyServer::Start(const ProsodyOptions& options, std::string* error) {
  options_ = options;
  if (!filesWritten_ && !WriteFiles(error)) return false;
  return Launch(error);
}

bool ProsodyServer::Restart(std::string* error) { return Launch(error); }

bool ProsodyServer::WriteFiles(std::string* error) {
  PickPorts(options_.firstClientPort);

  // The path and the domain become part of a shell command, so both are quoted for the shell.
  const std::string q = shellQuote(folder_.path());
  const std::string domain = options_.domain;
  // A CA of our own per server: the certificate names the XMPP domain.
  const std::string script =
      "cd " + q + " && mkdir -p data certs && "
      "openssl ecparam -name prime256v1 -genkey -noout -out ca.key 2>/dev/null && "
      "openssl req -x509 -new -key ca.key -sha256 -days 2 -subj '/CN=Rellix XMPP Test CA' -out ca.pem 2>/dev/null && "
      "openssl ecparam -name prime256v1 -genkey -noout -out server.key 2>/dev/null && "
      "openssl req -new -key server.key -subj " + shellQuote("/CN=" + domain) + " -out server.csr 2>/dev/null && "
      "printf " + shellQuote("subjectAltName=DNS:" + domain + "\nbasicConstraints=CA:FALSE\n") + " > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -sha256 "
      "-extfile ext.cnf -out server.pem 2>/dev/null";
  // The steps are joined with &&, so the first one that fails ends the script and gives a status
  // other than 0.
  if (std::system(script.c_str()) != 0) {
    *error = "openssl could not make the test certificates";
    return false;
  }
  if (!WriteConfig(error)) return false;
  // Set only when both the certificates and the configuration are there; after a failure the next
  // Start makes everything again.
  filesWritten_ = true;
  return true;
}

void ProsodyServer::PickPorts(int clientPort) {
  // A port found free is not held, so the second search may return the same one; it is repeated
  // until the two differ.
  clientPort_ = clientPort > 0 ? clientPort : freeLoopbackPort();
  componentPort_ = freeLoopbackPort();
  while (componentPort_ == clientPort_) componentPort_ = freeLoopbackPort();
}

bool ProsodyServer::WriteConfig(std::string* error) {
  const std::string domain = options_.domain;
  const std::string dir = folder_.path();
  // Opening truncates the file, so a launch on new ports replaces the old configuration.
  std::ofstream config(folder_.file("prosody.cfg.lua"));
  config << "pidfile = " << luaQuote(dir + "/prosody.pid") << "\n"
         << "data_path = " << luaQuote(dir + "/data") << "\n"
         << "certificates = " << luaQuote(dir + "/certs") << "\n"
         << "run_as_root = true\n"
         << "daemonize = false\n"
         << "plugin_paths = { " << luaQuote(std::string(RELLIX_SOURCE_DIR) + "/tools/prosody") << " }\n"
         << "modules_enabled = { \"tls\", \"saslauth\", \"ping\", \"rellix_push\" }\n"
         << "modules_disabled = { \"s2s\", \"offline\", \"c2s_legacyauth\" }\n"
         << "c2s_ports = { " << clientPort_ << " }\n"
         << "c2s_interfaces = { \"127.0.0.1\" }\n"
         << "c2s_direct_tls_ports = {}\n"
         << "legacy_ssl_ports = {}\n"
         << "component_ports = { " << componentPort_ << " }\n"
         << "component_interfaces = { \"127.0.0.1\" }\n"
         << "http_ports = {}\n"
         << "https_ports = {}\n"
         << "c2s_require_encryption = true\n"
         << "allow_unencrypted_plain_auth = false\n"
         << "ssl = { certificate = " << luaQuote(dir + "/server.pem") << ", key = " << luaQuote(dir + "/server.key")
         << ", protocol = \"tlsv1_2+\" }\n"
         << "authentication = \"rellix_token\"\n"
         << "rellix_token_userinfo_url = " << luaQuote(options_.userInfoUrl) << "\n"
         << "rellix_token_cafile = " << luaQuote(options_.userInfoCAFile) << "\n"
         << "storage = \"memory\"\n"
         << "log = { { levels = { min = \"debug\" }, to = \"file\", filename = " << luaQuote(dir + "/prosody.log")
         << " } }\n"
         << "VirtualHost " << luaQuote(domain) << "\n";
  // In prosody's configuration a setting belongs to the VirtualHost or Component line above it.
  // The push setting therefore has to come straight after the VirtualHost line, before any
  // Component is opened, and global settings have to stay above both.
  if (!options_.pushComponentDomain.empty()) {
    config << "  rellix_push_component = " << luaQuote(options_.pushComponentDomain) << "\n"
           << "Component " << luaQuote(options_.pushComponentDomain) << "\n"
           << "  component_secret = " << luaQuote(options_.pushComponentSecret) << "\n";
  }
  if (!options_.mucDomain.empty()) {
    // Rooms open at once (no locked, unconfigured state) for anyone.
    config << "Component " << luaQuote(options_.mucDomain) << " \"muc\"\n"
           << "  restrict_room_creation = false\n"
           << "  muc_room_locking = false\n"
           << "  muc_room_default_public = true\n";
  }
  if (!options_.pubsubDomain.empty()) {
    config << "Component " << luaQuote(options_.pubsubDomain) << " \"pubsub\"\n"
           << "  autocreate_on_publish = true\n"
           << "  admins = {";
    // Lua accepts the comma after the last entry, and an empty list gives an empty table.
    for (const std::string& admin : options_.pubsubAdmins) config << " " << luaQuote(admin) << ",";
    config << " }\n";
  }
  if (!options_.roomComponentDomain.empty()) {
    config << "Component " << luaQuote(options_.roomComponentDomain) << "\n"
           << "  component_secret = " << luaQuote(options_.roomComponentSecret) << "\n";
  }
  config.close();
  // Tested after close, so that an error in writing out the last buffered bytes is seen too.
  if (!config) {
    *error = "could not write the prosody configuration";
    return false;
  }
  return true;
}

bool ProsodyServer::Launch(std::string* error) {
  // A server already running is left as it is, so Restart has an effect only after Stop, Kill or
  // an exit noticed at start.
  if (pid_ > 0) return true;
  // A port found free may be taken by another process (another test's
  // server, or any connection's own end) before prosody binds it; the
  // client would then reach that process instead. A first start takes new
  // ports and tries again; a restart keeps its ports, which its clients
  // know.
  const bool mayMove = !started_;
  // At most five launches, on up to four new pairs of ports.
  for (int attempt = 0;; ++attempt) {
    const LaunchResult result = LaunchOnce(error);
    if (result == LaunchResult::ready) {
      started_ = true;
      return true;
    }
    // Other failures end the loop at once, since new ports would not cure them. LaunchOnce leaves
    // the error text unset for a taken port, so it is filled in here once no further try follows.
    if (result == LaunchResult::failed || !mayMove || attempt == 4) {
      if (result == LaunchResult::portTaken) *error = "prosody could not open its ports; see " + logFile();
      return false;
    }
    // Called without a port, so a firstClientPort that was taken is given up and both ports are
    // searched for again.
    PickPorts();
    if (!WriteConfig(error)) return false;
  }
}

ProsodyServer::LaunchResult ProsodyServer::LaunchOnce(std::string* error) {
  // Measured before the spawn: a restart uses the same ports, so the ready lines of an earlier run
  // would otherwise look like this one's.
  const size_t logStart = fileSize(logFile());
  const std::string prosody = "/usr/bin/prosody";
  // With -F prosody stays in the foreground, so pid_ is the server itself and the signals and
  // waits reach it.
  pid_ = spawn({prosody, "--config", folder_.file("prosody.cfg.lua"), "-F"}, nullptr);
  if (pid_ <= 0) {
    *error = "could not start prosody";
    return LaunchResult::failed;
  }
  // Ready once its log says it listens on our ports (a port that takes
  // connections may be another process's) and the client port answers. A
  // start takes about a second; a loaded machine may need much longer.
  const bool components = !options_.pushComponentDomain.empty() || !options_.roomComponentDomain.empty();
  // Compared with the log as plain text, so it must match prosody's own wording exactly.
  const std::string c2s = "Activated service 'c2s' on [127.0.0.1]:" + std::to_string(clientPort_);
  const std::string component = "Activated service 'component' on [127.0.0.1]:" + std::to_string(componentPort_);
  // 600 rounds with a sleep of 50 ms each give the server about 30 seconds.
  for (int i = 0; i < 600; ++i) {
    const std::string log = readFrom(logFile(), logStart);
    // Looked for before the ready lines, so one port opened and the other refused counts as taken.
    // Kill also clears pid_, leaving no child behind when the next attempt sets it.
    if (log.find("Failed to open server port") != std::string::npos) {
      Kill();
      return LaunchResult::portTaken;
    }
    if (log.find(c2s) != std::string::npos && (!components || log.find(component) != std::string::npos) &&
        canConnect(clientPort_) && (!components || canConnect(componentPort_)))
      return LaunchResult::ready;
    int status = 0;
    // This reaps a server that has exited, after which its pid may be given to another process;
    // clearing pid_ keeps Stop and Kill from signalling that one.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      *error = "prosody exited at start; see " + logFile();
      return LaunchResult::failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Kill();
  *error = "prosody did not open its port";
  return LaunchResult::failed;
}

std::string ProsodyServer::LogTail(size_t bytes) const {
  std::ifstream in(logFile());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With a log of 10000 bytes and a limit of 4000, the text from byte 6000 on; a shorter log comes
  // back whole.
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

void ProsodyServer::Stop() {
  if (pid_ <= 0) return;
  stopProcess(pid_);
  // Makes a second call, such as the destructor's, do nothing.
  pid_ = -1;
}

void ProsodyServer::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Ports, files and started_ are kept, so a Restart brings the server back where its clients
  // expect it.
  pid_ = -1;
}

}  // namespace rellix::test
