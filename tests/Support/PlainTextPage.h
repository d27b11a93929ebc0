// A titled navigation page that shows a line of text: a plain page for the
// tests and benchmarks that push one page on another.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/UI/Label.h"

namespace rellix::test {

class PlainTextPage : public KRFNavigationPageViewController {
 public:
  static std::shared_ptr<PlainTextPage> pageWithTitle_text(const std::string& title, const std::string& text) {
    std::shared_ptr<PlainTextPage> page(new PlainTextPage());
    page->setTitle(title);
    page->text_ = text;
    return page;
  }
  void loadContentView() override {
    auto content = plat::View::viewWithFrame(plat::Rect{});
    content->setBackgroundColor(plat::Color{1, 1, 1, 1});
    auto label = plat::Label::labelWithFrame(plat::RectMake(16, 16, 288, 60));
    label->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
    label->setNumberOfLines(0);
    label->setText(text_);
    content->addSubview(label);
    setContentView(content);
  }

 private:
  PlainTextPage() = default;
  std::string text_;
};

}  // namespace rellix::test
