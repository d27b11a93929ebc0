// A text view with a placeholder, drawn while the text is empty, and a
// delegate kept apart from the view's own: the view is its own platform
// delegate (so it can follow the text) and passes every message on to the
// external delegate, which is held weakly.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/UI/TextView.h"

class KRFTextView : public plat::TextView, public plat::TextViewDelegate {
 public:
  static std::shared_ptr<KRFTextView> initWithFrame(plat::Rect frame);

  // The view itself goes to the platform; any other delegate is kept weakly
  // as the external one.
  void setDelegate(const std::weak_ptr<plat::TextViewDelegate>& delegate) override;
  std::shared_ptr<plat::TextViewDelegate> externalDelegate() const { return externalDelegate_.lock(); }

  const std::string& placeholder() const { return placeholder_; }
  // Shown in the platform's grey.
  void setPlaceholder(const std::string& placeholder);
  const plat::AttributedString& attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(const plat::AttributedString& placeholder);
  bool isPlaceholderShowing() const { return isPlaceholderShowing_; }
  void setIsPlaceholderShowing(bool showing);

  void setText(const std::string& text) override;
  void setAttributedText(const plat::AttributedString& text) override;
  // None while the placeholder shows.
  std::optional<plat::AttributedString> attributedText() const override;
  void drawRect(plat::GraphicsContext& context, plat::Rect rect) override;

  bool textViewShouldBeginEditing(plat::TextView& view) override;
  void textViewDidBeginEditing(plat::TextView& view) override;
  bool textViewShouldEndEditing(plat::TextView& view) override;
  void textViewDidEndEditing(plat::TextView& view) override;
  bool textView_shouldChangeTextInRange_replacementText(plat::TextView& view, plat::TextRange range,
                                                        const std::string& text) override;
  void textViewDidChange(plat::TextView& view) override;
  void textViewDidChangeSelection(plat::TextView& view) override;

 protected:
  KRFTextView() = default;
  friend class plat::View;

 private:
  static constexpr float kPlaceholderInset = 8;
  std::weak_ptr<plat::TextViewDelegate> externalDelegate_;
  std::string placeholder_;
  plat::AttributedString attributedPlaceholder_;
  bool isPlaceholderShowing_ = true;
};
