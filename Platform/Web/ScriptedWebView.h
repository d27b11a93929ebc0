// The page model of the web-view layer: pages are loaded with real HTTP
// (plat::URLConnection, cookies in the shared storage, redirects put to the
// delegate), read for their title, links and forms, and driven by a script
// instead of a user: submit a form with values, follow a link. Nothing is
// drawn and no page script runs; "document.title" is the one script it
// answers.
//
// Main thread (messages arrive on the run loop of the thread that loads).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Net/URLConnection.h"
#include "Platform/Web/WebView.h"

namespace plat {

struct WebForm {
  std::string action;  // as written in the page ("" for the page itself)
  std::string method;  // "GET" or "POST"
  // Inputs in page order: name → value (hidden, text, e-mail, password).
  std::vector<std::pair<std::string, std::string>> inputs;
  // Inputs that carry an element id: id → input name.
  std::vector<std::pair<std::string, std::string>> inputIds;
  // Submit buttons: name → value.
  std::vector<std::pair<std::string, std::string>> buttons;
};

class ScriptedWebView : public WebView, public std::enable_shared_from_this<ScriptedWebView> {
 public:
  static std::shared_ptr<ScriptedWebView> webView() { return std::shared_ptr<ScriptedWebView>(new ScriptedWebView()); }
  ~ScriptedWebView() override;

  void loadRequest(const URLRequest& request) override;
  void loadHTMLString_baseURL(const std::string& html, const std::optional<URL>& baseURL) override;
  void stopLoading() override;
  void reload() override;
  void goBack() override;
  void goForward() override;
  bool canGoBack() const override { return index_ > 0; }
  bool canGoForward() const override { return index_ + 1 < static_cast<long>(history_.size()); }
  bool isLoading() const override { return connection_ != nullptr; }
  std::optional<URLRequest> request() const override;
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override;

  // What the page holds.
  const std::string& html() const { return html_; }
  const std::string& title() const { return title_; }
  int32_t statusCode() const { return statusCode_; }
  std::vector<WebForm> forms() const;

  // Submits form `index` with its inputs overridden by `values` and the
  // submit button named `button` (when given). False when there is no such
  // form or the delegate refused the navigation.
  bool submitForm_values_button(size_t index, const std::map<std::string, std::string>& values,
                                const std::string& button = "");
  // Follows a link of the page (resolved against the page's URL).
  bool followLink(const std::string& href);

  // Loads counted by how they ended, for tests.
  int finishedLoads() const { return finished_; }
  int failedLoads() const { return failed_; }

 private:
  class Loader;
  ScriptedWebView() = default;
  bool navigate(const URLRequest& request, WebViewNavigationType type, bool addToHistory);
  void startLoad(const URLRequest& request, bool addToHistory);
  void loadFinished(const URLRequest& request, const URLResponse& response, const Data& body, bool addToHistory);
  void loadFailed(const URLRequest& request, Error error);
  URL baseURL() const;

  std::vector<URLRequest> history_;
  long index_ = -1;
  std::optional<URLRequest> shown_;
  std::optional<URL> htmlBase_;
  std::string html_, title_;
  int32_t statusCode_ = 0;
  std::shared_ptr<URLConnection> connection_;
  std::shared_ptr<Loader> loader_;
  int finished_ = 0, failed_ = 0;
};

}  // namespace plat
