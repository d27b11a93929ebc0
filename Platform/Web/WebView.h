// The web-view layer: a view that loads pages, asks its delegate before every
// navigation (the first request, each redirect, each form submission), and
// tells it when a load starts, finishes or fails. Pages share the process's
// cookie storage (plat::HTTPCookieStorage). The sign-in page shows the
// identity provider's pages in one.
//
// This header is the interface; ScriptedWebView is its page model (real
// HTTP, no rendering, scriptable forms), and the screens bring the view that
// draws pages. A web view and its delegate belong to the main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/URLRequest.h"

namespace plat {

enum class WebViewNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebView;

// Every message has a default; a delegate answers what it cares about.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // False stops the navigation (a redirect refused ends the load with a
  // cancelled error, -999).
  virtual bool webView_shouldStartLoadWithRequest_navigationType(WebView& webView, const URLRequest& request,
                                                                 WebViewNavigationType type) {
    (void)webView, (void)request, (void)type;
    return true;
  }
  virtual void webViewDidStartLoad(WebView& webView) { (void)webView; }
  virtual void webViewDidFinishLoad(WebView& webView) { (void)webView; }
  // The error carries the failing URL under kErrorFailingURLKey.
  virtual void webView_didFailLoadWithError(WebView& webView, const Error& error) { (void)webView, (void)error; }
};

class WebView {
 public:
  virtual ~WebView() = default;

  // Held weakly: the delegate owns the view, not the other way round.
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

  virtual void loadRequest(const URLRequest& request) = 0;
  virtual void loadHTMLString_baseURL(const std::string& html, const std::optional<URL>& baseURL) = 0;
  virtual void stopLoading() = 0;
  virtual void reload() = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual bool canGoBack() const = 0;
  virtual bool canGoForward() const = 0;
  virtual bool isLoading() const = 0;
  // The request of the page shown (none for HTML loaded as a string).
  virtual std::optional<URLRequest> request() const = 0;
  // The page's script answer as text; "" when the view cannot run it.
  virtual std::string stringByEvaluatingJavaScriptFromString(const std::string& script) = 0;

 private:
  std::weak_ptr<WebViewDelegate> delegate_;
};

}  // namespace plat
