// A titled navigation page that shows a line of text and remembers it: the
// stand-in for pages whose own screens are still to come.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/UI/Label.h"

class KRAStandInPage : public KRFNavigationPageViewController {
 public:
  static std::shared_ptr<KRAStandInPage> pageWithTitle_text(const std::string& title, const std::string& text);
  void setText(const std::string& text);
  const std::string& text() const { return text_; }
  void loadContentView() override;

 protected:
  KRAStandInPage() = default;

 private:
  std::string text_;
  std::shared_ptr<plat::Label> label_;
};
