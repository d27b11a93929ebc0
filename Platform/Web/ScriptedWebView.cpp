#include "Platform/Web/ScriptedWebView.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "Platform/Foundation/AsciiText.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Foundation/RunLoop.h"

namespace plat {

namespace {

std::string lower(std::string s) { return lowercase(std::move(s)); }

std::string decodeEntities(const std::string& s) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&amp;", "&"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&') {
      for (const auto& [from, to] : entities) {
        size_t n = std::strlen(from);
        if (s.compare(i, n, from) == 0) {
          out += to;
          i += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

// The attributes of a tag's text ("input type=hidden name="a" value='b'").
std::map<std::string, std::string> attributes(const std::string& tag) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;  // the tag name
  while (i < tag.size()) {
    while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/')) ++i;
    size_t start = i;
    while (i < tag.size() && tag[i] != '=' && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    std::string name = lower(tag.substr(start, i - start));
    if (name.empty()) break;
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        char q = tag[i++];
        size_t end = tag.find(q, i);
        value = tag.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? tag.size() : end + 1;
      } else {
        size_t vs = i;
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
        value = tag.substr(vs, i - vs);
      }
    }
    out[name] = decodeEntities(value);
  }
  return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + formURLEncode(k) + "=" + formURLEncode(v);
  return out;
}

}  // namespace

// Receives one load's connection messages and hands the result to the view.
class ScriptedWebView::Loader : public URLConnectionDelegate {
 public:
  Loader(std::weak_ptr<ScriptedWebView> view, URLRequest request, bool addToHistory)
      : view_(std::move(view)), request_(std::move(request)), addToHistory_(addToHistory) {}

  std::optional<URLRequest> connection_willSendRequest_redirectResponse(URLConnection&, const URLRequest& proposal,
                                                                        const URLResponse&) override {
    auto view = view_.lock();
    if (!view || cancelled_) return std::nullopt;
    auto delegate = view->delegate();
    if (delegate && !delegate->webView_shouldStartLoadWithRequest_navigationType(*view, proposal,
                                                                                WebViewNavigationType::Other)) {
      refused_ = proposal;
      return std::nullopt;
    }
    request_ = proposal;
    return proposal;
  }
  void connection_didReceiveResponse(URLConnection&, const URLResponse& response) override { response_ = response; }
  void connection_didReceiveData(URLConnection&, const Data& data) override {
    body_.insert(body_.end(), data.begin(), data.end());
  }
  void connectionDidFinishLoading(URLConnection&) override {
    auto view = view_.lock();
    if (!view || cancelled_) return;
    if (refused_) {
      Dictionary info{{kErrorFailingURLKey, Value(refused_->url().absoluteString())}};
      view->loadFailed(*refused_, Error(kURLErrorDomain, kURLErrorCancelled, std::move(info)));
      return;
    }
    view->loadFinished(request_, response_, body_, addToHistory_);
  }
  void connection_didFailWithError(URLConnection&, const Error& error) override {
    auto view = view_.lock();
    if (!view || cancelled_) return;
    Error e = error;
    e.mutableUserInfo()[kErrorFailingURLKey] = Value(request_.url().absoluteString());
    view->loadFailed(request_, e);
  }
  void cancel() { cancelled_ = true; }

 private:
  std::weak_ptr<ScriptedWebView> view_;
  URLRequest request_;
  bool addToHistory_;
  URLResponse response_;
  Data body_;
  std::optional<URLRequest> refused_;
  bool cancelled_ = false;
};

ScriptedWebView::~ScriptedWebView() {
  if (loader_) loader_->cancel();
  if (connection_) connection_->cancel();
}

bool ScriptedWebView::navigate(const URLRequest& request, WebViewNavigationType type, bool addToHistory) {
  auto delegate = this->delegate();
  if (delegate && !delegate->webView_shouldStartLoadWithRequest_navigationType(*this, request, type)) return false;
  startLoad(request, addToHistory);
  return true;
}

void ScriptedWebView::startLoad(const URLRequest& givenRequest, bool addToHistory) {
  stopLoading();
  URLRequest request = givenRequest;
  request.setHTTPShouldHandleCookies(true);
  loader_ = std::make_shared<Loader>(weak_from_this(), request, addToHistory);
  connection_ = URLConnection::connectionWithRequest_delegate_startImmediately(request, loader_, true);
  if (auto delegate = this->delegate()) delegate->webViewDidStartLoad(*this);
}

void ScriptedWebView::loadFinished(const URLRequest& request, const URLResponse& response, const Data& body,
                                   bool addToHistory) {
  connection_.reset();
  loader_.reset();
  html_ = stringFromData(body);
  statusCode_ = response.statusCode();
  title_.clear();
  std::string lowered = lower(html_);
  size_t open = lowered.find("<title");
  if (open != std::string::npos) {
    size_t start = lowered.find('>', open);
    size_t end = lowered.find("</title>", start);
    if (start != std::string::npos && end != std::string::npos) title_ = decodeEntities(html_.substr(start + 1, end - start - 1));
  }
  shown_ = request;
  htmlBase_.reset();
  if (addToHistory) {
    history_.resize(static_cast<size_t>(index_ + 1));
    history_.push_back(request);
    index_ = static_cast<long>(history_.size()) - 1;
  }
  ++finished_;
  if (auto delegate = this->delegate()) delegate->webViewDidFinishLoad(*this);
}

void ScriptedWebView::loadFailed(const URLRequest&, Error error) {
  connection_.reset();
  loader_.reset();
  ++failed_;
  if (auto delegate = this->delegate()) delegate->webView_didFailLoadWithError(*this, error);
}

void ScriptedWebView::loadRequest(const URLRequest& request) { navigate(request, WebViewNavigationType::Other, true); }

void ScriptedWebView::loadHTMLString_baseURL(const std::string& html, const std::optional<URL>& baseURL) {
  stopLoading();
  // Delivered on the next turn, as a page load is.
  auto weak = weak_from_this();
  if (auto delegate = this->delegate()) delegate->webViewDidStartLoad(*this);
  RunLoop::currentRunLoop()->performBlock([weak, html, baseURL] {
    auto self = weak.lock();
    if (!self) return;
    self->html_ = html;
    self->title_.clear();
    self->shown_.reset();
    self->htmlBase_ = baseURL;
    self->statusCode_ = 0;
    ++self->finished_;
    if (auto delegate = self->delegate()) delegate->webViewDidFinishLoad(*self);
  });
}

void ScriptedWebView::stopLoading() {
  if (loader_) loader_->cancel();
  if (connection_) connection_->cancel();
  loader_.reset();
  connection_.reset();
}

void ScriptedWebView::reload() {
  if (shown_) navigate(*shown_, WebViewNavigationType::Reload, false);
}

void ScriptedWebView::goBack() {
  if (!canGoBack()) return;
  --index_;
  navigate(history_[static_cast<size_t>(index_)], WebViewNavigationType::BackForward, false);
}

void ScriptedWebView::goForward() {
  if (!canGoForward()) return;
  ++index_;
  navigate(history_[static_cast<size_t>(index_)], WebViewNavigationType::BackForward, false);
}

std::optional<URLRequest> ScriptedWebView::request() const { return shown_; }

std::string ScriptedWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  if (script == "document.title") return title_;
  return "";
}

URL ScriptedWebView::baseURL() const {
  if (shown_) return shown_->url();
  return htmlBase_.value_or(URL());
}

std::vector<WebForm> ScriptedWebView::forms() const {
  std::vector<WebForm> out;
  std::string lowered = lower(html_);
  size_t pos = 0;
  while ((pos = lowered.find("<form", pos)) != std::string::npos) {
    size_t tagEnd = lowered.find('>', pos);
    size_t formEnd = lowered.find("</form>", pos);
    if (tagEnd == std::string::npos) break;
    if (formEnd == std::string::npos) formEnd = lowered.size();
    auto attrs = attributes(html_.substr(pos + 1, tagEnd - pos - 1));
    WebForm form;
    form.action = attrs["action"];
    form.method = lower(attrs["method"]) == "post" ? "POST" : "GET";
    size_t p = tagEnd;
    while (true) {
      size_t input = lowered.find("<input", p);
      size_t button = lowered.find("<button", p);
      size_t next = std::min(input, button);
      if (next == std::string::npos || next >= formEnd) break;
      size_t end = lowered.find('>', next);
      if (end == std::string::npos) break;
      auto a = attributes(html_.substr(next + 1, end - next - 1));
      const std::string type = lower(a["type"]);
      if (next == button || type == "submit") {
        if (!a["name"].empty()) form.buttons.emplace_back(a["name"], a["value"]);
      } else if (!a["name"].empty() && type != "checkbox" && type != "radio") {
        form.inputs.emplace_back(a["name"], a["value"]);
        if (!a["id"].empty()) form.inputIds.emplace_back(a["id"], a["name"]);
      }
      p = end;
    }
    out.push_back(std::move(form));
    pos = formEnd;
  }
  return out;
}

bool ScriptedWebView::submitForm_values_button(size_t index, const std::map<std::string, std::string>& values,
                                               const std::string& button) {
  auto all = forms();
  if (index >= all.size()) return false;
  const WebForm& form = all[index];
  std::vector<std::pair<std::string, std::string>> fields;
  for (const auto& [name, value] : form.inputs) {
    auto it = values.find(name);
    fields.emplace_back(name, it == values.end() ? value : it->second);
  }
  for (const auto& [name, value] : values) {
    bool present = false;
    for (const auto& f : fields) present = present || f.first == name;
    if (!present) fields.emplace_back(name, value);
  }
  for (const auto& [name, value] : form.buttons)
    if (name == button) fields.emplace_back(name, value);
  URL target = form.action.empty() ? baseURL() : URL::URLWithString_relativeToURL(form.action, baseURL());
  if (!target.isValid()) return false;
  URLRequest request(target);
  const std::string body = formEncode(fields);
  if (form.method == "POST") {
    request.setHTTPMethod("POST");
    request.setValue_forHTTPHeaderField(std::string("application/x-www-form-urlencoded"), "Content-Type");
    request.setHTTPBody(dataFromString(body));
  } else {
    std::string text = target.absoluteString();
    size_t hash = text.find('#');
    if (hash != std::string::npos) text.resize(hash);
    size_t q = text.find('?');
    if (q != std::string::npos) text.resize(q);
    request.setURL(URL::URLWithString(text + "?" + body));
  }
  return navigate(request, WebViewNavigationType::FormSubmitted, true);
}

bool ScriptedWebView::followLink(const std::string& href) {
  URL target = URL::URLWithString_relativeToURL(href, baseURL());
  if (!target.isValid()) return false;
  return navigate(URLRequest(target), WebViewNavigationType::LinkClicked, true);
}

}  // namespace plat
