/*
 * Shows a title and a text in a label; the text is held in text_, so it can be set before the view
 * exists.
 */
#include "RellixApp/Source/Pages/KRAStandInPage.h"

std::shared_ptr<KRAStandInPage> KRAStandInPage::pageWithTitle_text(const std::string& title, const std::string& text) {
  std::shared_ptr<KRAStandInPage> p(new KRAStandInPage());
  p->setTitle(title);
  p->text_ = text;
  return p;
}

void KRAStandInPage::setText(const std::string& text) {
  text_ = text;
  // Before loadContentView there is no label; loadContentView later fills it from text_.
  if (label_) label_->setText(text);
}

void KRAStandInPage::loadContentView() {
  auto content = plat::View::viewWithFrame(plat::Rect{});
  content->setBackgroundColor(plat::Color{1, 1, 1, 1});
  label_ = plat::Label::labelWithFrame(plat::RectMake(16, 16, 288, 60));
  label_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
  label_->setNumberOfLines(0);
  label_->setText(text_);
  content->addSubview(label_);
  setContentView(content);
}
