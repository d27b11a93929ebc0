// Local servers for the URL loading and fetcher tests, started by a test on
// loopback and stopped when the object goes: the scripted Python server
// (script_server.py, for faults and protocol corners) and nginx (a real
// peer for ordinary exchanges), each over plain HTTP or TLS with a test CA
// made with the openssl command line (kept in the build folder so that the
// test processes share it). The Python servers stay in tools/testservers.
//
// TestSupport brings libcurl for the control requests. A test using
// NginxServer checks RequirePeer("nginx") first.
#pragma once

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/Support/TemporaryHome.h"

namespace rellix::test {

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline std::string makeTempDir(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return {};
  return buffer.data();
}

// The test CA and one server certificate for 127.0.0.1 and localhost.
struct TestCA {
  std::string folder, caFile, certFile, keyFile;
};

inline const TestCA& testCA() {
  static TestCA ca = [] {
    TestCA result;
    result.folder = std::string(RELLIX_BINARY_DIR) + "/testservers-ca";
    result.caFile = result.folder + "/ca.pem";
    result.certFile = result.folder + "/server.pem";
    result.keyFile = result.folder + "/server.key";
    if (fileExists(result.keyFile)) return result;
    // Made in a folder of its own, then renamed into place, so that test
    // processes running at once never see half of it.
    const std::string work = makeTempDir("testca");
    const std::string q = shellQuote(work);
    const std::string script =
        "cd " + q + " && openssl ecparam -name prime256v1 -genkey -noout -out ca.key 2>/dev/null && "
        "openssl req -x509 -new -key ca.key -sha256 -days 3650 -subj '/CN=Rellix Test CA' -out ca.pem 2>/dev/null && "
        "openssl ecparam -name prime256v1 -genkey -noout -out server.key 2>/dev/null && "
        "openssl req -new -key server.key -subj '/CN=localhost' -out server.csr 2>/dev/null && "
        "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -sha256 "
        "-extfile ext.cnf -out server.pem 2>/dev/null && chmod 755 .";
    if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl failed");
    if (std::rename(work.c_str(), result.folder.c_str()) != 0) {
      std::system(("rm -rf " + q).c_str());  // another process was first
    }
    return result;
  }();
  return ca;
}

// A TCP socket bound to a loopback port of the system's choice, which goes
// into `port`.
inline int bindLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

inline int freeLoopbackPort() {
  int port = 0;
  ::close(bindLoopback(&port));
  return port;
}

inline bool canConnect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

inline pid_t spawn(const std::vector<std::string>& argv, int* stdoutFd) {
  int pipeFds[2] = {-1, -1};
  if (stdoutFd && ::pipe(pipeFds) != 0) return -1;
  // Everything that allocates happens before the fork: the child of a
  // threaded process may only make async-signal-safe calls until it execs
  // (a malloc lock held by another thread at the fork never comes free in
  // the child, which then hangs).
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Never hold the caller's output open: a stray server would keep a
    // pipe reading the test's output from ever ending.
    if (stdoutFd) {
      ::dup2(pipeFds[1], 1);
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
    } else {
      ::dup2(devNull, 1);
    }
    ::dup2(devNull, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (devNull >= 0) ::close(devNull);
  if (stdoutFd) {
    ::close(pipeFds[1]);
    *stdoutFd = pipeFds[0];
  }
  return pid;
}

inline void stopProcess(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Reads a child's output until a line starting with `prefix`; false when it
// never came within the time-out. `rest` gets the rest of that line.
inline bool readLineStartingWith(int fd, const std::string& prefix, std::string* rest, int timeoutMs) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  char c;
  while (::poll(&p, 1, timeoutMs) > 0 && ::read(fd, &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.rfind(prefix, 0) == 0) {
      if (rest) *rest = line.substr(prefix.size());
      return true;
    }
    line.clear();
  }
  return false;
}

// Writes `text` to an owner-only file (0600): the secrets handed to the
// stand-ins and components go by file, never on a command line.
inline bool writePrivateFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// The first line of a file, empty when there is none.
inline std::string readFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The tokens the control endpoints ask for, by the endpoint's origin
// ("http://127.0.0.1:PORT"), each with the owner-only file that keeps it:
// the launchers register them, and every control request below sends the
// one of its endpoint.
struct ControlToken {
  std::string token;
  std::string file;
};

inline std::string originOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t path = url.find('/', scheme + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

inline std::map<std::string, ControlToken>& controlTokens(std::unique_lock<std::mutex>* guard) {
  static std::mutex lock;
  static std::map<std::string, ControlToken> tokens;
  *guard = std::unique_lock<std::mutex>(lock);
  return tokens;
}

inline void registerControlToken(const std::string& url, const std::string& file) {
  std::unique_lock<std::mutex> guard;
  controlTokens(&guard)[originOf(url)] = ControlToken{readFirstLine(file), file};
}

inline std::optional<ControlToken> controlTokenFor(const std::string& url) {
  std::unique_lock<std::mutex> guard;
  auto& tokens = controlTokens(&guard);
  auto it = tokens.find(originOf(url));
  if (it == tokens.end()) return std::nullopt;
  return it->second;
}

// Starts the stand-in servers (tools/standins) in `stateDir` with the extra
// arguments and answers the text of their addresses file, empty when they
// did not come up. Start-up writes nothing until it is ready, and a machine
// running the whole suite can take well over half a minute to get there.
inline std::string launchStandins(const std::string& stateDir, const std::vector<std::string>& extraArgs, pid_t* pid) {
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(RELLIX_SOURCE_DIR) + "/tools/standins/launch.py",
                                   "--state-dir", stateDir, "--log-level", "WARNING"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  int fd = -1;
  *pid = spawn(argv, &fd);
  if (*pid <= 0) return {};
  std::string path;
  const bool ready = readLineStartingWith(fd, "standins ready: ", &path, 120000);
  ::close(fd);
  if (!ready) return {};
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  const auto addresses = nlohmann::json::parse(text, nullptr, false);
  if (addresses.is_object() && addresses.contains("controlTokenFile") && addresses["controlTokenFile"].is_string()) {
    registerControlToken(addresses["endpoints"]["control"].get<std::string>(),
                         addresses["controlTokenFile"].get<std::string>());
  }
  return text;
}

// A control request by libcurl directly (not through the code under test).
inline std::string control(const std::string& url, const std::string& method, const std::string& body = "") {
  CURL* easy = curl_easy_init();
  std::string out;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_slist* headers = nullptr;
  if (auto token = controlTokenFor(url)) {
    headers = curl_slist_append(headers, ("Authorization: Bearer " + token->token).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  }
  curl_easy_setopt(easy, CURLOPT_CAINFO, testCA().caFile.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  if (method == "POST" || (method != "GET" && !body.empty())) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  // Anything but GET and POST (DELETE, PUT) goes as the method asked, not as a GET.
  if (method != "GET" && method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
  });
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &out);
  curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  return out;
}

class ScriptServer {
 public:
  explicit ScriptServer(bool tls = false, std::string host = "127.0.0.1") : tls_(tls), host_(std::move(host)) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(RELLIX_SOURCE_DIR) + "/tools/testservers/script_server.py",
                                     "--host", host_};
    if (tls) {
      argv.insert(argv.end(), {"--cert", testCA().certFile, "--key", testCA().keyFile});
    }
    int fd = -1;
    pid_ = spawn(argv, &fd);
    std::string line;
    pollfd p{fd, POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(fd);
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("script server did not start");
    port_ = std::atoi(line.c_str() + 5);
  }
  ~ScriptServer() { stopProcess(pid_); }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "") const {
    return std::string(tls_ ? "https" : "http") + "://" + (host.empty() ? host_ : host) + ":" + std::to_string(port_) + path;
  }
  // `responses` is the JSON list of answers (see script_server.py).
  void script(const std::string& path, const std::string& responses) const {
    control(url("/_script"), "POST", "{\"path\": \"" + path + "\", \"responses\": " + responses + "}");
  }
  std::string requestsJSON() const { return control(url("/_requests"), "GET"); }
  std::string uploaded(const std::string& id) const { return control(url("/_upload/" + id), "GET"); }

 private:
  bool tls_;
  std::string host_;
  pid_t pid_ = -1;
  int port_ = 0;
};

class NginxServer {
 public:
  explicit NginxServer(bool tls = false) : tls_(tls), folder_("nginx"), dir_(folder_.path()) {
    ::mkdir((dir_ + "/www").c_str(), 0755);
    ::mkdir((dir_ + "/tmp").c_str(), 0700);
    port_ = freeLoopbackPort();
    std::ofstream conf(dir_ + "/nginx.conf");
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << dir_ << "/nginx.pid;\n"
         << "error_log " << dir_ << "/error.log warn;\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n  access_log off;\n  keepalive_requests 100000;\n"
         << "  client_body_temp_path " << dir_ << "/tmp/body;\n  proxy_temp_path " << dir_ << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << dir_ << "/tmp/fcgi;\n  uwsgi_temp_path " << dir_ << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << dir_ << "/tmp/scgi;\n"
         << "  types { text/plain txt; application/json json; text/html html; image/png png; text/xml xml; }\n"
         << "  default_type application/octet-stream;\n"
         << "  server {\n    listen 127.0.0.1:" << port_ << (tls ? " ssl" : "") << ";\n"
         << (tls ? "    ssl_certificate " + testCA().certFile + ";\n    ssl_certificate_key " + testCA().keyFile + ";\n"
                 : std::string())
         << "    root " << dir_ << "/www;\n"
         << "    location /gzip/ { gzip on; gzip_types text/plain; gzip_min_length 0; }\n"
         << "    location = /set-cookie { add_header Set-Cookie \"nginxsid=abc123; Path=/\"; return 200 \"set\\n\"; }\n"
         << "    location = /show-cookie { default_type text/plain; return 200 \"cookie=$http_cookie\"; }\n"
         << "    location = /moved { return 302 /hello.txt; }\n"
         << "  }\n}\n";
    conf.close();
    pid_ = spawn({"/usr/sbin/nginx", "-p", dir_, "-c", dir_ + "/nginx.conf", "-e", dir_ + "/error.log"}, nullptr);
    for (int i = 0; i < 500 && !canConnect(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!canConnect(port_)) throw std::runtime_error("nginx did not start");
  }
  ~NginxServer() { stopProcess(pid_); }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + path;
  }
  // Puts a file into the served folder.
  void addFile(const std::string& name, const std::string& contents) const {
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) std::system(("mkdir -p " + shellQuote(dir_ + "/www/" + name.substr(0, slash))).c_str());
    std::ofstream(dir_ + "/www/" + name, std::ios::binary) << contents;
  }

 private:
  bool tls_;
  TemporaryFolder folder_;
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace rellix::test
